/*
 * Unit tests of the settings helpers that need no window: port parsing and printing,
 * IMAPSetupState's sign-in rule, address suggestion and account loading, the account row texts,
 * and the font choices. Each test runs a table of cases and sends the case into the failure
 * message, so a failing row can be told apart.
 */
#include "app/settings/AccountRows.hpp"
#include "app/settings/FontChoices.hpp"
#include "app/settings/IMAPSetupState.hpp"
#include "app/settings/PortText.hpp"

#include <QFontDatabase>
#include <gtest/gtest.h>

namespace qp {
namespace {

// Surrounding spaces are trimmed. The accepted range is 1 to 65535. Text with a group or decimal
// separator is rejected in either locale, and so is a number too large for any integer.
TEST(PortText, AcceptsOnlyPortsThatAConnectionCanUse) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        QString text;
        QLocale locale;
        std::optional<int> port;
    };
    const Case cases[] = {
        {"993", english, 993},
        {" 587 ", english, 587},
        {"65535", english, 65535},
        {"1", english, 1},
        {"abc", english, std::nullopt},
        {"", english, std::nullopt},
        {"0", english, std::nullopt},
        {"-1", english, std::nullopt},
        {"65536", english, std::nullopt},
        {"70000", english, std::nullopt},
        {"99999999999999999999", english, std::nullopt},
        {"1,143", english, std::nullopt}, // grouping is not the form's
        {"1.143", german, std::nullopt},
        {"9.5", english, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsePort(c.text, c.locale), c.port) << c.text.toStdString();
    }
    // portText prints no group separator even in German, so 65535 does not come out as "65.535".
    EXPECT_EQ(portText(1143, english), "1143");
    EXPECT_EQ(portText(65535, german), "65535");
}

// Builds an IMAP account with fixed STARTTLS server settings. The name is optional, and nullopt
// means no display name.
Account imapAccount(std::string email, std::optional<std::string> name = std::nullopt) {
    return Account(UUID::random(), ProviderKind::imap, std::move(email), std::move(name),
                   ServerSettings{"login", "mail.example.org", 143, ConnectionSecurity::startTLS,
                                  "out.example.org", 587, ConnectionSecurity::startTLS});
}

// Only presence is checked. The email needs an '@' ("@" alone passes), spaces count as a password
// or user name, and ports are ignored; a running sign-in blocks it.
TEST(IMAPSetupState, SignInNeedsEveryEntryUntrimmedAndNoSignInRunning) {
    IMAPSetupState complete;
    complete.email = "a@b.c";
    complete.password = "pw";
    complete.settings.username = "a";
    complete.settings.imapHost = "imap.b.c";
    complete.settings.smtpHost = "smtp.b.c";
    struct Case {
        const char* what;
        std::function<void(IMAPSetupState&)> change;
        bool signingIn;
        bool expected;
    };
    const Case cases[] = {
        {"complete", [](auto&) {}, false, true},
        {"signing in", [](auto&) {}, true, false},
        {"no at sign", [](auto& s) { s.email = "ab.c"; }, false, false},
        {"at sign alone", [](auto& s) { s.email = "@"; }, false, true},
        {"no password", [](auto& s) { s.password.clear(); }, false, false},
        {"spaces as password", [](auto& s) { s.password = "  "; }, false, true},
        {"spaces as user name", [](auto& s) { s.settings.username = " "; }, false, true},
        {"no user name", [](auto& s) { s.settings.username.clear(); }, false, false},
        {"no IMAP host", [](auto& s) { s.settings.imapHost.clear(); }, false, false},
        {"no SMTP host", [](auto& s) { s.settings.smtpHost.clear(); }, false, false},
        {"ports not looked at", [](auto& s) { s.settings.imapPort = 0; }, false, true},
    };
    for (const auto& c : cases) {
        IMAPSetupState state = complete;
        c.change(state);
        EXPECT_EQ(state.canSignIn(c.signingIn), c.expected) << c.what;
    }
}

// The defaults are the prefixes "imap." and "smtp." with ports 993 and 465 and no user name.
TEST(IMAPSetupState, SuggestionFollowsTheAddressUntilAServerFieldIsEdited) {
    IMAPSetupState state;
    EXPECT_EQ(state.settings.imapHost, "imap.");
    EXPECT_EQ(state.settings.imapPort, 993);
    EXPECT_EQ(state.settings.smtpHost, "smtp.");
    EXPECT_EQ(state.settings.smtpPort, 465);
    EXPECT_EQ(state.settings.username, "");

    // The address is trimmed. The user name keeps its case, and the hosts use the lowercased
    // domain "example.org".
    state.suggestServers(" \tjo@Example.ORG  ");
    EXPECT_EQ(state.settings.username, "jo@Example.ORG");
    EXPECT_EQ(state.settings.imapHost, "imap.example.org");
    EXPECT_EQ(state.settings.smtpHost, "smtp.example.org");

    // An edit that changes nothing still counts.
    state.editServer(&ServerSettings::imapPort, state.settings.imapPort);
    // editServer with the unchanged port still sets serversEdited, and after that suggestServers
    // leaves every setting alone.
    const ServerSettings edited = state.settings;
    state.suggestServers("someone@else.net");
    EXPECT_EQ(state.settings, edited);
    EXPECT_TRUE(state.serversEdited);
}

// loadAccount remembers the id it loaded and refills only when the id changes. It empties the
// password on every change of id, even when the id matches no account.
TEST(IMAPSetupState, LoadingFillsTheRenewedAccountOnceAndAlwaysEmptiesThePassword) {
    const Account named = imapAccount("jo@example.org", "Jo");
    const Account unnamed = imapAccount("kim@example.org");
    const std::vector<Account> accounts{named, unnamed};

    IMAPSetupState state;
    state.password = "typed";
    state.loadAccount(accounts, named.id);
    EXPECT_EQ(state.name, "Jo");
    EXPECT_EQ(state.email, "jo@example.org");
    EXPECT_EQ(state.settings, *named.server);
    EXPECT_TRUE(state.serversEdited);
    EXPECT_TRUE(state.showServers);
    EXPECT_EQ(state.password, "");
    // The address of a loaded account brings no suggestion.
    state.suggestServers("jo@gmail.com");
    EXPECT_EQ(state.settings, *named.server);

    // Loaded again for the same id: nothing changes.
    state.name = "Joanna";
    // The same id again is no reload, so the edits made to name and password stay.
    state.password = "again";
    state.loadAccount(accounts, named.id);
    EXPECT_EQ(state.name, "Joanna");
    EXPECT_EQ(state.password, "again");

    // Another account while open: its values, an absent name as empty.
    state.loadAccount(accounts, unnamed.id);
    EXPECT_EQ(state.name, "");
    EXPECT_EQ(state.email, "kim@example.org");

    // An id that names no account loads nothing but forgets the password.
    state.password = "x";
    // The unknown id is stored as loadedID, and editingAccount reports false for it.
    state.loadAccount(accounts, UUID::random());
    EXPECT_EQ(state.email, "kim@example.org");
    EXPECT_EQ(state.password, "");
    EXPECT_FALSE(IMAPSetupState::editingAccount(accounts, state.loadedID));

    // A fresh form for a new account stays untouched.
    IMAPSetupState fresh;
    // No id leaves the fresh form untouched, with no edited flag and no address.
    fresh.loadAccount(accounts, std::nullopt);
    EXPECT_FALSE(fresh.serversEdited);
    EXPECT_EQ(fresh.email, "");
}

TEST(AccountRows, SecondLineShowsTheAddressOnlyWhenTheLabelIsSomethingElse) {
    Account account = imapAccount("jo@example.org");
    struct Case {
        std::optional<std::string> nickname;
        QString expected;
    };
    const Case cases[] = {
        {std::nullopt, "IMAP"},     {"Work", "jo@example.org \u00B7 IMAP"}, {"  ", "IMAP"},
        {"jo@example.org", "IMAP"}, {" jo@example.org ", "IMAP"},
    };
    for (const auto& c : cases) {
        account.nickname = c.nickname;
        EXPECT_EQ(accountRows::secondLine(account), c.expected) << c.nickname.value_or("none");
    }
    // The nickname's markup differs from the address, so the address is shown.
    Account google(UUID::random(), ProviderKind::google, "g@gmail.com", std::nullopt, std::nullopt);
    google.nickname = "<b>Home</b>";
    EXPECT_EQ(accountRows::secondLine(google), "g@gmail.com \u00B7 Google");
    EXPECT_EQ(accountRows::serverText("imap.example.org", 993, ConnectionSecurity::tls),
              "imap.example.org:993 (SSL/TLS)");
    // serverText does no range check and prints the port -1 as given.
    EXPECT_EQ(accountRows::serverText("h", -1, ConnectionSecurity::startTLS), "h:-1 (STARTTLS)");
    EXPECT_EQ(accountRows::removeTitle(google), "Remove g@gmail.com?");
    // Without an account the title falls back to the generic question.
    EXPECT_EQ(accountRows::removeTitle(std::nullopt), "Remove account?");
}

// The removal question names the sent messages whose Sent copy waits.
TEST(AccountRows, RemovalTextNamesTheSentCopiesStillWaiting) {
    // 0 unfiled copies brings no mention of the Sent folder, 1 brings the singular sentence and 3
    // the plural one. Every detail opens with the credentials sentence.
    const struct {
        int unfiled;
        const char* named;
    } removals[] = {{0, nullptr},
                    {1, "1 sent message has no copy in the Sent folder yet. Its copy"},
                    {3, "3 sent messages have no copy in the Sent folder yet. Their"}};
    for (const auto& removal : removals) {
        const QString detail = accountRows::removeDetail(removal.unfiled);
        EXPECT_TRUE(detail.startsWith("Its sign-in credentials will be deleted"))
            << removal.unfiled;
        EXPECT_EQ(detail.contains("Sent folder"), removal.named != nullptr) << removal.unfiled;
        if (removal.named) {
            EXPECT_TRUE(detail.contains(QString::fromUtf8(removal.named))) << detail.toStdString();
        }
    }
}

// Names starting with '.' are dropped (".Hidden", ".") but "a.dot" stays. The sort ignores case
// and is stable: "Arial" stays ahead of "arial" as in the input.
TEST(FontChoices, HiddenFamiliesGoAndTheRestSortWithoutCaseKeepingTies) {
    const QStringList installed = {"zapf",        ".Hidden", "Arial", "a.dot",
                                   "DejaVu Sans", "arial",   ".",     "Bitstream"};
    EXPECT_EQ(fontChoices::families(installed),
              (QStringList{"a.dot", "Arial", "arial", "Bitstream", "DejaVu Sans", "zapf"}));
    EXPECT_EQ(fontChoices::sizeTitle(10), "10 pt");
    EXPECT_EQ(fontChoices::sizeTitle(24), "24 pt");
}

// Stored sizes from 8 to 48 are used as pixel sizes. Anything outside that range, including 7.9, a
// negative size or NaN, falls back to 13.
TEST(FontChoices, PreviewFontClampsTheSizeAndFallsBackToTheSystemFont) {
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    struct Case {
        double stored;
        int shown;
    };
    const Case cases[] = {{13, 13},  {15, 15},  {8, 8},   {48, 48},
                          {7.9, 13}, {100, 13}, {-3, 13}, {std::nan(""), 13}};
    for (const auto& c : cases) {
        EXPECT_EQ(fontChoices::previewFont("", c.stored).pixelSize(), c.shown) << c.stored;
    }
    // An unknown family falls back to the system font's family but keeps the stored size.
    const QFont missing = fontChoices::previewFont("No Such Family Installed", 16);
    EXPECT_EQ(missing.family(), system.family());
    EXPECT_EQ(missing.pixelSize(), 16);
}

} // namespace
} // namespace qp
