/*
 * Runs IMAPClient's typed commands against a live Dovecot server started by DovecotTest. Each
 * result is checked both through the client and through the server's own view of mailboxes, UIDs
 * and flags. DovecotCommandsTest is parameterised over two mailbox layouts, and name() adds the
 * layout's prefix so each test applies to both, while INBOX is addressed without it. Two more
 * fixtures switch off MOVE and UIDPLUS, or SPECIAL-USE, through options() to check how the client
 * behaves without them.
 */
#include "imap/ModifiedUTF7.hpp"
#include "imap_dovecot/DovecotFixture.hpp"
#include "model/MailError.hpp"

#include <algorithm>
#include <set>
#include <sstream>

namespace qp {
namespace {

using test::DovecotServer;
using test::DovecotTest;
using Strings = std::vector<std::string>;

// Flags as a set, without \Recent (which depends on who looked first).
std::set<std::string> flagSet(const std::string& text) {
    std::set<std::string> flags;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (word != "\\Recent") {
            flags.insert(word);
        }
    }
    return flags;
}

bool contains(const Strings& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Returns a pointer into the given vector, which is valid only while that vector lives, or nullptr
// when no mailbox has that name.
const IMAPClient::ListedMailbox* find(const std::vector<IMAPClient::ListedMailbox>& listed,
                                      const std::string& name) {
    for (const auto& mailbox : listed) {
        if (mailbox.name == name) {
            return &mailbox;
        }
    }
    return nullptr;
}

// The typed commands against the server, for one layout.
class DovecotCommandsTest : public DovecotTest,
                            public ::testing::WithParamInterface<DovecotServer::Layout> {
protected:
    // The layout for each test comes from the suite parameter; the other options keep their
    // defaults.
    DovecotServer::Options options() const override {
        DovecotServer::Options o;
        o.layout = GetParam();
        return o;
    }
    std::string name(const std::string& relative) const { return server->prefix() + relative; }
};

TEST_P(DovecotCommandsTest, ListShowsSpecialUseAndTheSeparator) {
    auto client = signIn();
    const auto listed = client->list();
    // Sent is created by the server under the layout's prefix; its special-use attribute is looked
    // up in lower case.
    const auto* sent = find(listed, name("Sent"));
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(sent->attributes.count("\\sent"));
    EXPECT_EQ(sent->delimiter, server->separator());
    EXPECT_NE(find(listed, "INBOX"), nullptr);
    EXPECT_EQ(client->delimiter(), server->separator());
}

TEST_P(DovecotCommandsTest, SelectSearchFetchAndStore) {
    // Saved into an empty INBOX, the three messages get UIDs 1 to 3.
    server->save("INBOX", DovecotServer::message("First", "Plain words.\r\n"));
    server->save("INBOX", DovecotServer::message("Grüße aus Köln", "Schöne Grüße.\r\n"));
    server->save("INBOX", DovecotServer::message("Third"));
    auto client = signIn();
    client->select("INBOX");
    ASSERT_TRUE(client->uidValidity());
    EXPECT_EQ(client->selected(), "INBOX");

    EXPECT_EQ(client->search({IMAPArg::text("ALL")}), (std::vector<std::int64_t>{1, 2, 3}));
    // A UTF-8 search word travels as a literal.
    EXPECT_EQ(client->search({IMAPArg::text("CHARSET UTF-8 SUBJECT "), IMAPArg::quoted("Grüße")}),
              std::vector<std::int64_t>{2});
    EXPECT_EQ(client->search({IMAPArg::text("CHARSET UTF-8 TEXT "), IMAPArg::quoted("Schöne")}),
              std::vector<std::int64_t>{2});

    // The UIDs are requested out of order, and the loop does not assume any order in the replies.
    const auto fetched = client->fetch({3, 1, 2}, "FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[]");
    ASSERT_EQ(fetched.size(), 3u);
    for (const auto& fetch : fetched) {
        ASSERT_TRUE(fetch.uid);
        const auto body = fetch.body();
        ASSERT_TRUE(body);
        // The reported RFC822.SIZE must equal the fetched body's length in bytes.
        EXPECT_EQ(fetch.items.at("RFC822.SIZE").integer(), static_cast<std::int64_t>(body->size()));
        EXPECT_TRUE(fetch.internalDate);
        if (*fetch.uid == 2) {
            EXPECT_NE(body->find("Subject: Grüße aus Köln"), std::string::npos);
        }
    }
    // BODY.PEEK left them unread.
    EXPECT_EQ(flagSet(server->flags("INBOX", 2)), std::set<std::string>{});

    client->store({1, 2}, "\\Seen \\Flagged", true);
    EXPECT_EQ(flagSet(server->flags("INBOX", 2)), (std::set<std::string>{"\\Flagged", "\\Seen"}));
    client->store({2}, "\\Flagged", false);
    EXPECT_EQ(flagSet(server->flags("INBOX", 2)), std::set<std::string>{"\\Seen"});
    // Another party adds \Answered to UID 3 directly on the server, behind the client's back.
    server->addFlags("INBOX", 3, "\\Answered");
    // The server may add the change it noticed on its own; the last word counts.
    const auto flags = client->fetch({3}, "FLAGS");
    // Searches from the end so the last response for UID 3 is the one checked.
    const auto last = std::find_if(flags.rbegin(), flags.rend(),
                                   [](const IMAPFetch& fetch) { return fetch.uid == 3; });
    ASSERT_NE(last, flags.rend());
    std::set<std::string> fetchedFlags(last->flags.begin(), last->flags.end());
    fetchedFlags.erase("\\Recent");
    EXPECT_EQ(fetchedFlags, std::set<std::string>{"\\Answered"});

    const auto status = client->status(name("Sent"));
    EXPECT_EQ(status, (IMAPClient::MailboxStatus{0, 0}));
    // INBOX holds three messages, and after the stores only UID 3 is unseen.
    const auto inbox = client->status("INBOX");
    EXPECT_EQ(inbox, (IMAPClient::MailboxStatus{1, 3}));
}

TEST_P(DovecotCommandsTest, UIDValidityFollowsTheServer) {
    auto client = signIn();
    client->select("INBOX");
    server->setUIDValidity("INBOX", 4242);
    client->select("INBOX"); // no command: still the old value
    EXPECT_NE(client->uidValidity(), 4242);
    // Passing true forces a fresh SELECT, which picks up the new UIDVALIDITY.
    client->select("INBOX", true);
    EXPECT_EQ(client->uidValidity(), 4242);
}

TEST_P(DovecotCommandsTest, AppendMoveAndExpunge) {
    auto client = signIn();
    const std::string message = DovecotServer::message("Draft with ümlaut");
    // Appending to an empty Drafts gives UID 1, carrying both given flags.
    client->append(name("Drafts"), "\\Draft \\Seen", message);
    EXPECT_EQ(server->uids(name("Drafts")), std::vector<std::int64_t>{1});
    EXPECT_EQ(flagSet(server->flags(name("Drafts"), 1)),
              (std::set<std::string>{"\\Draft", "\\Seen"}));

    for (int i = 0; i < 3; ++i) {
        server->save("INBOX", DovecotServer::message("Message " + std::to_string(i)));
    }
    client->select("INBOX");
    // UIDs 1 and 2 leave INBOX and arrive in Archive as 1 and 2.
    client->move({1, 2}, name("Archive"));
    EXPECT_EQ(server->uids("INBOX"), std::vector<std::int64_t>{3});
    EXPECT_EQ(server->uids(name("Archive")), (std::vector<std::int64_t>{1, 2}));

    client->expunge({3});
    EXPECT_TRUE(server->uids("INBOX").empty());

    // Moving into a mailbox that does not exist fails with the server's [TRYCREATE] code in the
    // detail. The connection stays usable, and Archive keeps both messages.
    const auto error = [&]() -> std::optional<MailError> {
        try {
            client->select(name("Archive"));
            client->move({1}, name("Missing"));
        } catch (const MailError& e) {
            return e;
        }
        return std::nullopt;
    }();
    ASSERT_TRUE(error);
    EXPECT_NE(error->detail().find("[TRYCREATE]"), std::string::npos);
    EXPECT_TRUE(client->isUsable());
    EXPECT_EQ(server->uids(name("Archive")), (std::vector<std::int64_t>{1, 2}));
}

TEST_P(DovecotCommandsTest, FoldersWithModifiedUTF7Names) {
    auto client = signIn();
    // The name mixes non-ASCII letters, an "&" and CJK characters, so every kind of encoded run
    // appears in the wire form.
    const std::string display = "Entwürfe & Pläne 日本";
    const std::string wire = name(ModifiedUTF7::encode(display));
    client->create(wire);
    // The server stores the decoded name, while LIST returns the encoded wire form, which decodes
    // back to the display name once the prefix is stripped.
    EXPECT_TRUE(contains(server->mailboxes(), name(display)));
    const auto listed = client->list();
    ASSERT_NE(find(listed, wire), nullptr);
    EXPECT_EQ(ModifiedUTF7::decode(wire.substr(server->prefix().size())), display);

    client->select(wire);
    const std::string renamed = name(ModifiedUTF7::encode("Ärchiv"));
    // Renaming the selected mailbox leaves no mailbox selected.
    client->rename(wire, renamed);
    EXPECT_FALSE(client->selected());
    EXPECT_TRUE(contains(server->mailboxes(), name("Ärchiv")));
    EXPECT_FALSE(contains(server->mailboxes(), name(display)));

    client->remove(renamed);
    EXPECT_FALSE(contains(server->mailboxes(), name("Ärchiv")));
    // Removing it a second time fails with a MailError, but the connection stays usable.
    EXPECT_THROW(client->remove(renamed), MailError);
    EXPECT_TRUE(client->isUsable());
}

INSTANTIATE_TEST_SUITE_P(Layouts, DovecotCommandsTest,
                         ::testing::Values(DovecotServer::Layout::standard,
                                           DovecotServer::Layout::inboxPrefix),
                         [](const auto& info) {
                             return info.param == DovecotServer::Layout::standard
                                        ? std::string("Standard")
                                        : std::string("InboxPrefix");
                         });

class DovecotWithoutMoveTest : public DovecotTest {
protected:
    DovecotServer::Options options() const override {
        DovecotServer::Options o;
        o.moveAndUIDPlus = false;
        return o;
    }
};

// Without MOVE and UIDPLUS, the move copies the message and then runs a plain EXPUNGE. That
// expunge also removes UID 3, which the server side marked deleted, so INBOX keeps only UID 2.
TEST_F(DovecotWithoutMoveTest, MoveCopiesThenExpungesEverythingDeleted) {
    for (int i = 0; i < 3; ++i) {
        server->save("INBOX", DovecotServer::message("Message " + std::to_string(i)));
    }
    auto client = signIn();
    EXPECT_FALSE(client->hasCapability("MOVE"));
    EXPECT_FALSE(client->hasCapability("UIDPLUS"));
    // Marked deleted by another client: a plain EXPUNGE takes it too.
    server->addFlags("INBOX", 3, "\\Deleted");
    client->select("INBOX");
    client->move({1}, "Trash");
    EXPECT_EQ(server->uids("INBOX"), std::vector<std::int64_t>{2});
    EXPECT_EQ(server->uids("Trash"), std::vector<std::int64_t>{1});
}

} // namespace
} // namespace qp

namespace qp {
namespace {

class DovecotWithoutSpecialUseTest : public test::DovecotTest {
protected:
    test::DovecotServer::Options options() const override {
        test::DovecotServer::Options o;
        o.specialUse = false;
        return o;
    }
};

TEST_F(DovecotWithoutSpecialUseTest, ListCarriesNoRoles) {
    // Created without a prefix because this fixture keeps the default layout.
    server->createMailbox("Sent");
    auto client = signIn();
    const auto listed = client->list();
    const auto* sent = find(listed, "Sent");
    ASSERT_NE(sent, nullptr);
    EXPECT_FALSE(sent->attributes.count("\\sent"));
    // Only INBOX and Sent exist, so no other mailbox gains a role.
    EXPECT_EQ(listed.size(), 2u); // INBOX and Sent
}

} // namespace
} // namespace qp
