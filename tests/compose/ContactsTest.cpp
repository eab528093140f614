/*
 * Exercises the contact suggestion pipeline, from raw vCard text to ranked completions. The
 * VCardReader test feeds parser text directly. The ContactsFolder fixture writes .vcf files under
 * a fresh temporary folder, lets ContactsService load them, and polls until its status turns ready
 * before reading the entries. The static readContactFile and fetchContacts are called directly to
 * check the per-file size cap without a load task. Matching is tested apart from any folder, by
 * injecting entries through setEntriesForTesting on a service whose folder does not exist.
 */
#include "app/compose/ContactsService.hpp"
#include "app/compose/VCardReader.hpp"
#include "support/EventLoopWait.hpp"
#include "support/TempDir.hpp"

#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

// Creates any missing parent folders first, so nested targets such as sub/c.vcf work. Binary mode
// keeps CRLF endings byte for byte, and the temporary stream is flushed and closed at the end of
// the statement.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Flattens each suggestion to "name|email" so a whole result list, order included, compares in one
// assertion; an entry with an empty name reads as "|email".
QStringList names(const std::vector<ContactSuggestion>& list) {
    QStringList out;
    for (const auto& entry : list) {
        out << entry.name + QStringLiteral("|") + entry.email;
    }
    return out;
}

// Per the table, an empty name gives a bare address and names of letters and spaces, non-ASCII
// included, stay unquoted. Any comma, period, angle bracket, colon, semicolon or backslash forces
// quotes; inside them, embedded double quotes are removed and a backslash is doubled.
TEST(ContactSuggestion, AddressLineQuotesEveryNameThatCouldReadAsSyntax) {
    const struct {
        const char* name;
        const char* line;
    } cases[] = {
        {"", "a@x.test"},
        {"Ann Lee", "Ann Lee <a@x.test>"},
        {"Lee, Ann", "\"Lee, Ann\" <a@x.test>"},
        {"Ann \"The Boss\" Lee", "\"Ann The Boss Lee\" <a@x.test>"},
        // A name that would otherwise read as a second recipient.
        {"Bob <bob@evil.example>", "\"Bob <bob@evil.example>\" <a@x.test>"},
        {"Dr. Who", "\"Dr. Who\" <a@x.test>"},
        {"back\\slash", "\"back\\\\slash\" <a@x.test>"},
        {"Team: all;", "\"Team: all;\" <a@x.test>"},
        {"José Ñandú", "José Ñandú <a@x.test>"},
    };
    for (const auto& c : cases) {
        const ContactSuggestion entry{QString::fromUtf8(c.name), QStringLiteral("a@x.test")};
        // Streaming the name tags a failure with the case that produced it.
        EXPECT_EQ(entry.addressLine().toStdString(), c.line) << c.name;
    }
}

// Mixes CRLF and LF cards and versions 2.1 to 4.0. The expectations show the naming order: given,
// additional and family parts joined as "Jo Q Miller" after unfolding "Mill" with the continuation
// "er"; the first ORG component, with its escaped comma, when N is empty; FN when N is absent; and
// the first NICKNAME of a comma list when nothing else names the card.
TEST(VCardReader, NamesFoldingQuotedPrintableCharsetsAndEscapes) {
    const std::string cards =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
        "EMAIL;TYPE=work:ann@x.test\r\nitem1.EMAIL:  ann2@x.test\t\r\nEND:VCARD\r\n"
        // Folded N, and an organization card with an empty N.
        "BEGIN:VCARD\nVERSION:3.0\nN:Mill\n er;Jo;Q;;\nEMAIL:jo@x.test\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nORG:Acme\\, "
        "Inc.;Sales\nEMAIL:sales@acme.test\nEND:VCARD\n"
        // No N: FN names the card.
        "BEGIN:VCARD\nVERSION:4.0\nFN:Zoë Only\nEMAIL:zoe@x.test\nEND:VCARD\n"
        // 2.1 quoted-printable in Latin-1 with a soft line break.
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FC=\r\n"
        "ller;J=F6rg\r\nEMAIL;INTERNET:jorg@x.test\r\nEND:VCARD\r\n"
        // Nickname only.
        "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nNICKNAME:Bobby,Rob\nEMAIL:bob@x.test\nEND:VCARD\n";
    const auto contacts = readVCards(cards);
    // Asserting the count stops the test before the indexed reads below could run past the end.
    ASSERT_EQ(contacts.size(), 6u);
    EXPECT_EQ(contacts[0].displayName(), QStringLiteral("Ann Lee"));
    // Email values are kept as written, leading spaces and trailing tab included; the folder test
    // shows the service trimming them later.
    EXPECT_EQ(contacts[0].emails, (QStringList{"ann@x.test", "  ann2@x.test\t"}));
    EXPECT_EQ(contacts[1].displayName(), QStringLiteral("Jo Q Miller"));
    EXPECT_EQ(contacts[2].displayName(), QStringLiteral("Acme, Inc."));
    EXPECT_EQ(contacts[3].displayName(), QStringLiteral("Zoë Only"));
    // The soft line break joins "M=FC=" with "ller", and the bytes decode as ISO-8859-1 before
    // display.
    EXPECT_EQ(contacts[4].displayName(), QStringLiteral("Jörg Müller"));
    EXPECT_EQ(contacts[5].displayName(), QStringLiteral("Bobby"));
}

class ContactsFolder : public ::testing::Test {
protected:
    // The fixture never creates the contacts subfolder itself; it exists only once a test writes a
    // file into it, which the missing-folder test relies on.
    std::filesystem::path root() const { return folder.path() / "contacts"; }
    QString rootText() const { return QString::fromStdString(root().string()); }

    // Holds the load task in a local for the whole wait and gives the service up to 5000 ms to
    // reach ready. On timeout the failure is recorded, but whatever entries exist are still
    // returned.
    std::vector<ContactSuggestion> loadAll() {
        ContactsService service(rootText());
        auto task = service.load();
        EXPECT_TRUE(
            waitUntil([&] { return service.status() == ContactsService::Status::ready; }, 5000));
        return service.entries();
    }

    TempDir folder;
};

TEST_F(ContactsFolder, EntriesOnePerAddressInNameOrderFromEveryFileInPathOrder) {
    writeFile(root() / "b.vcf",
              "BEGIN:VCARD\nN:Zeta;Zed;;;\nEMAIL:Shared@X.test\nEMAIL:no-at-sign\nEND:VCARD\n");
    writeFile(root() / "a.vcf",
              "BEGIN:VCARD\nN:alpha;ann;;;\nEMAIL:shared@x.test\nEMAIL: ann@x.test \nEND:VCARD\n"
              "BEGIN:VCARD\nN:;;;;\nEMAIL:anon@x.test\nEND:VCARD\n");
    writeFile(root() / "sub" / "c.vcf",
              "BEGIN:VCARD\nN:Beta;Bob;;;\nEMAIL:bob@x.test\nEND:VCARD\n");
    // A .txt file holding a valid card is ignored, while the card in the sub folder is found.
    writeFile(root() / "notes.txt", "BEGIN:VCARD\nN:No;Card;;;\nEMAIL:no@x.test\nEND:VCARD\n");
    // The first card naming an address wins (a.vcf before b.vcf); an address
    // without "@" is skipped; case-insensitive order, the empty name first.
    EXPECT_EQ(names(loadAll()), (QStringList{"|anon@x.test", "ann alpha|shared@x.test",
                                             "ann alpha|ann@x.test", "Bob Beta|bob@x.test"}));
}

TEST_F(ContactsFolder, AFileOverTheCapIsSkippedWithAnErrorThatSaysSo) {
    const auto card = [](const std::string& who) {
        return "BEGIN:VCARD\nN:" + who + ";;;;\nEMAIL:" + who + "@x.test\nEND:VCARD\n";
    };
    // Pads a card to exactly size bytes: resize cuts or fills the text with 'p' to size minus one,
    // and a newline ends the X-PAD line. So at-cap.vcf is cap bytes and over-cap.vcf is cap plus
    // one.
    const auto padded = [&](const std::string& who, std::size_t size) {
        std::string text = card(who) + "X-PAD:";
        text.resize(size - 1, 'p');
        return text + "\n";
    };
    const auto cap = static_cast<std::size_t>(ContactsService::maxFileBytes);
    writeFile(root() / "at-cap.vcf", padded("fits", cap));
    writeFile(root() / "over-cap.vcf", padded("big", cap + 1));
    writeFile(root() / "small.vcf", card("small"));

    // A file of exactly maxFileBytes is read whole, so the cap is inclusive.
    EXPECT_EQ(
        ContactsService::readContactFile(QString::fromStdString((root() / "at-cap.vcf").string()))
            .size(),
        ContactsService::maxFileBytes);
    // ADD_FAILURE is reached only if no exception is thrown. The expected message names the file
    // by its name alone, not its full path.
    try {
        ContactsService::readContactFile(
            QString::fromStdString((root() / "over-cap.vcf").string()));
        ADD_FAILURE() << "read a file over the cap";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The contact file \u201Cover-cap.vcf\u201D wasn\u2019t read: "
                                   "it is larger than 32 MB.");
    }
    // The other files' cards still count.
    EXPECT_EQ(names(ContactsService::fetchContacts(rootText())),
              (QStringList{"fits|fits@x.test", "small|small@x.test"}));
}

// Status is checked right after load() with no wait, so a missing folder is reported as denied
// synchronously, and a denied service suggests nothing.
TEST_F(ContactsFolder, MissingOrUnreadableFolderIsDeniedAndSuggestsNothing) {
    ContactsService missing(rootText());
    auto task = missing.load();
    EXPECT_EQ(missing.status(), ContactsService::Status::denied);
    EXPECT_TRUE(missing.suggestions(QStringLiteral("a"), {}, 6).empty());
    if (::geteuid() != 0) { // root reads any folder
        std::filesystem::create_directories(root());
        // Clearing every permission bit makes the existing folder unreadable. The bits are
        // restored afterwards so TempDir can remove the folder.
        std::filesystem::permissions(root(), std::filesystem::perms::none);
        ContactsService locked(rootText());
        auto second = locked.load();
        EXPECT_EQ(locked.status(), ContactsService::Status::denied);
        std::filesystem::permissions(root(), std::filesystem::perms::owner_all);
    }
}

// Right after load() the service reports loading, and queries return nothing rather than blocking.
// Once the single read finishes, the same query finds the card.
TEST_F(ContactsFolder, LoadReadsOnceAndQueriesWaitForIt) {
    writeFile(root() / "a.vcf", "BEGIN:VCARD\nN:Lee;Ann;;;\nEMAIL:ann@x.test\nEND:VCARD\n");
    ContactsService service(rootText());
    auto first = service.load();
    EXPECT_EQ(service.status(), ContactsService::Status::loading);
    EXPECT_TRUE(service.suggestions(QStringLiteral("ann"), {}, 6).empty());
    auto second = service.load(); // no second read
    ASSERT_TRUE(
        waitUntil([&] { return service.status() == ContactsService::Status::ready; }, 5000));
    EXPECT_EQ(service.suggestions(QStringLiteral("ann"), {}, 6).size(), 1u);
}

TEST(ContactsSuggestions, MatchingRulesExclusionsAndLimit) {
    // The folder is never loaded; entries come only from setEntriesForTesting, so these checks
    // cover matching alone.
    ContactsService service(QStringLiteral("/nonexistent"));
    std::vector<ContactSuggestion> entries = {
        {"Anna-Maria Berg", "amb@x.test"},
        {"Carl Dahl", "carl@x.test"},
        {"Cécile Roux", "cecile@x.test"},
        {"", "zed@x.test"},
    };
    // Seven Mia entries exceed the limit of six that query passes to suggestions.
    for (int i = 1; i <= 7; ++i) {
        entries.push_back({QStringLiteral("Mia %1").arg(i), QStringLiteral("mia%1@x.test").arg(i)});
    }
    service.setEntriesForTesting(entries);
    const auto query = [&](const QString& q, const QSet<QString>& excluded = {}) {
        return names(service.suggestions(q, excluded, 6));
    };
    // A whitespace-only query matches nothing; other queries are trimmed and compared without
    // regard to case.
    EXPECT_TRUE(query(QStringLiteral("   ")).isEmpty());
    EXPECT_EQ(query(QStringLiteral("  CARL\t")), QStringList{"Carl Dahl|carl@x.test"});
    EXPECT_EQ(query(QStringLiteral("dahl")), QStringList{"Carl Dahl|carl@x.test"}); // word
    // "maria" follows a hyphen in "Anna-Maria" and finds nothing, while "dahl" after a space does.
    EXPECT_TRUE(query(QStringLiteral("maria")).isEmpty());                          // hyphen
    EXPECT_EQ(query(QStringLiteral("zed")), QStringList{"|zed@x.test"});            // address
    // Canonically equivalent: "e" + combining acute matches "é".
    EXPECT_EQ(query(QStringLiteral("ce\u0301c")), QStringList{"Cécile Roux|cecile@x.test"});
    // Exclusion is by address: a matching entry whose address is in the set is dropped.
    EXPECT_TRUE(query(QStringLiteral("carl"), {QStringLiteral("carl@x.test")}).isEmpty());
    // With seven matches, the limit keeps Mia 1 through Mia 6 in order and drops Mia 7.
    const QStringList six = query(QStringLiteral("mia"));
    ASSERT_EQ(six.size(), 6);
    EXPECT_EQ(six.front(), QStringLiteral("Mia 1|mia1@x.test"));
    EXPECT_EQ(six.back(), QStringLiteral("Mia 6|mia6@x.test"));
}

} // namespace
} // namespace qp::test
