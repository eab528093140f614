/*
 * Tests Account and its parts: the raw strings of ProviderKind and ConnectionSecurity, server
 * settings suggested from an address, the label shown for an account, equality and the JSON form.
 * fromJson is expected to throw JsonDecodeError when any required field is missing or has the
 * wrong type. It is expected to accept keys in any order, ignore unknown keys and treat null
 * optionals as absent. Error texts from parsing and decoding must not quote the offending value.
 */
#include "model/Account.hpp"

#include "util/Json.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

// Raw strings match case-sensitively, so "Google" and "starttls" are rejected. Display titles are
// separate from raw values: "tls" shows as "SSL/TLS".
TEST(ProviderKindAndSecurity, StoredStringsMatchExactly) {
    EXPECT_EQ(providerKind::fromRaw("google"), ProviderKind::google);
    EXPECT_EQ(providerKind::fromRaw("microsoft"), ProviderKind::microsoft);
    EXPECT_FALSE(providerKind::fromRaw("Google"));
    EXPECT_FALSE(providerKind::fromRaw(""));
    EXPECT_EQ(providerKind::displayName(ProviderKind::imap), "IMAP");
    EXPECT_EQ(connectionSecurity::fromRaw("startTLS"), ConnectionSecurity::startTLS);
    EXPECT_FALSE(connectionSecurity::fromRaw("starttls"));
    EXPECT_EQ(connectionSecurity::title(ConnectionSecurity::tls), "SSL/TLS");
    EXPECT_EQ(connectionSecurity::title(ConnectionSecurity::startTLS), "STARTTLS");
}

// suggested keeps the whole address as username and takes the domain in lower case. Known domains
// map to fixed presets. Any other domain gets the "imap." and "smtp." prefixes, with port 993 over
// TLS for IMAP and 465 over TLS for SMTP.
TEST(ServerSettings, SuggestedFromTheMailDomain) {
    using enum ConnectionSecurity;
    struct Case {
        std::string address;
        std::string imapHost;
        std::int64_t imapPort;
        ConnectionSecurity imapSecurity;
        std::string smtpHost;
        std::int64_t smtpPort;
        ConnectionSecurity smtpSecurity;
    };
    // The empty address and "@@" both give an empty domain, so the fallback hosts are just the
    // bare prefixes; the fallback never checks that a domain was found.
    const Case cases[] = {
        // Capitals in the domain still match; the user name keeps them.
        {"Jane@ICloud.COM", "imap.mail.me.com", 993, tls, "smtp.mail.me.com", 587, startTLS},
        {"a@mac.com", "imap.mail.me.com", 993, tls, "smtp.mail.me.com", 587, startTLS},
        {"a@googlemail.com", "imap.gmail.com", 993, tls, "smtp.gmail.com", 465, tls},
        {"a@fastmail.fm", "imap.fastmail.com", 993, tls, "smtp.fastmail.com", 465, tls},
        {"a@aol.com", "imap.aol.com", 993, tls, "smtp.aol.com", 465, tls},
        {"a@rocketmail.com", "imap.mail.yahoo.com", 993, tls, "smtp.mail.yahoo.com", 465, tls},
        {"a@zohomail.com", "imap.zoho.com", 993, tls, "smtp.zoho.com", 465, tls},
        {"a@proton.me", "127.0.0.1", 1143, startTLS, "127.0.0.1", 1025, startTLS},
        // The text after the last at sign is the domain.
        {"a@b@Example.org", "imap.example.org", 993, tls, "smtp.example.org", 465, tls},
        // Ending in the only at sign: the part before it.
        {"example.net@", "imap.example.net", 993, tls, "smtp.example.net", 465, tls},
        {"", "imap.", 993, tls, "smtp.", 465, tls},
        {"@@", "imap.", 993, tls, "smtp.", 465, tls},
        // No suffix matching.
        {"a@eu.gmail.com", "imap.eu.gmail.com", 993, tls, "smtp.eu.gmail.com", 465, tls},
    };
    for (const auto& c : cases) {
        const auto s = ServerSettings::suggested(c.address);
        EXPECT_EQ(s.username, c.address);
        EXPECT_EQ(s.imapHost, c.imapHost) << c.address;
        EXPECT_EQ(s.imapPort, c.imapPort) << c.address;
        EXPECT_EQ(s.imapSecurity, c.imapSecurity) << c.address;
        EXPECT_EQ(s.smtpHost, c.smtpHost) << c.address;
        EXPECT_EQ(s.smtpPort, c.smtpPort) << c.address;
        EXPECT_EQ(s.smtpSecurity, c.smtpSecurity) << c.address;
    }
}

// The outlook preset keeps the address's capitals in username. It uses port 993 over TLS for IMAP
// and 587 with STARTTLS for SMTP.
TEST(ServerSettings, OutlookPreset) {
    const auto s = ServerSettings::outlook("Me@Outlook.com");
    EXPECT_EQ(
        s, (ServerSettings{"Me@Outlook.com", "outlook.office365.com", 993, ConnectionSecurity::tls,
                           "smtp-mail.outlook.com", 587, ConnectionSecurity::startTLS}));
}

// label trims spaces, tabs and newlines from the nickname. A nickname that is empty after trimming
// falls back to the email, the same as having no nickname.
TEST(Account, LabelIsTheTrimmedNicknameElseTheAddress) {
    Account account(UUID::random(), ProviderKind::imap, "me@example.com", std::nullopt,
                    std::nullopt);
    EXPECT_FALSE(account.nickname);
    EXPECT_EQ(account.label(), "me@example.com");
    account.nickname = "  Work \n";
    EXPECT_EQ(account.label(), "Work");
    account.nickname = " \t ";
    EXPECT_EQ(account.label(), "me@example.com");
    account.nickname = "";
    EXPECT_EQ(account.label(), "me@example.com");
}

// b starts as a copy of a, so the nickname is the only difference; the inequality shows that
// nickname takes part in the comparison.
TEST(Account, EqualityComparesEveryField) {
    Account a(UUID::random(), ProviderKind::google, "me@gmail.com", "Me", std::nullopt);
    Account b = a;
    EXPECT_EQ(a, b);
    b.nickname = "Personal";
    EXPECT_NE(a, b);
}

// The golden strings fix the key order as id, provider, email, displayName, nickname, server. They
// show that absent optionals are left out rather than written as null and that UUID text is upper
// case.
TEST(AccountJson, GoldenFormsAndRoundTrip) {
    const auto id = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    Account minimal(id, ProviderKind::google, "me@gmail.com", std::nullopt, std::nullopt);
    EXPECT_EQ(
        minimal.toJson().dump(),
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","provider":"google","email":"me@gmail.com"})");

    Account full(id, ProviderKind::imap, "me@example.com", "Me",
                 ServerSettings::suggested("me@example.com"));
    full.nickname = "Home";
    EXPECT_EQ(
        full.toJson().dump(),
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","provider":"imap","email":"me@example.com",)"
        R"("displayName":"Me","nickname":"Home","server":{"username":"me@example.com",)"
        R"("imapHost":"imap.example.com","imapPort":993,"imapSecurity":"tls",)"
        R"("smtpHost":"smtp.example.com","smtpPort":465,"smtpSecurity":"tls"}})");
    // The round trip goes through dump and parse, so it checks the stored text form and not just
    // the Json value.
    EXPECT_EQ(Account::fromJson(json::parse(full.toJson().dump())), full);
    EXPECT_EQ(Account::fromJson(json::parse(minimal.toJson().dump())), minimal);
}

TEST(AccountJson, ReadsLeniently) {
    // Any key order, unknown keys ignored, null optionals absent, lower-case UUID text.
    const auto account = Account::fromJson(
        json::parse(R"({"email":"x@y.z","nickname":null,"extra":[1,2],"provider":"microsoft",)"
                    R"("id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","server":null})"));
    EXPECT_EQ(account.provider, ProviderKind::microsoft);
    EXPECT_FALSE(account.nickname);
    EXPECT_FALSE(account.server);
    // UUID text given in lower case is accepted, and text() gives it back in upper case.
    EXPECT_EQ(account.id.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(AccountJson, BadRecordsFail) {
    // Each entry breaks one rule. In order: missing id, an id that is not a UUID, provider in the
    // wrong case, missing email, a non-string email, a string port, security in the wrong case, a
    // fractional port, and an array in place of an object.
    const char* bad[] = {
        R"({"provider":"google","email":"a@b"})",
        R"({"id":"nope","provider":"google","email":"a@b"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","provider":"Google","email":"a@b"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","provider":"google"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","provider":"google","email":7})",
        // A present server object must decode whole.
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","provider":"imap","email":"a@b",)"
        R"("server":{"username":"a","imapHost":"h","imapPort":"993","imapSecurity":"tls",)"
        R"("smtpHost":"h","smtpPort":465,"smtpSecurity":"tls"}})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","provider":"imap","email":"a@b",)"
        R"("server":{"username":"a","imapHost":"h","imapPort":993,"imapSecurity":"TLS",)"
        R"("smtpHost":"h","smtpPort":465,"smtpSecurity":"tls"}})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","provider":"imap","email":"a@b",)"
        R"("server":{"username":"a","imapHost":"h","imapPort":993,"imapSecurity":"tls",)"
        R"("smtpHost":"h","smtpPort":465.5,"smtpSecurity":"tls"}})",
        R"([])",
    };
    for (const char* text : bad) {
        EXPECT_THROW(Account::fromJson(json::parse(text)), JsonDecodeError) << text;
    }
}

TEST(AccountJson, AListSkipsOnlyTheBadElement) {
    // How the account list is read: each element on its own.
    const Json list = json::parse(
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","provider":"google","email":"a@b"},)"
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","provider":"gmail","email":"c@d"},)"
        R"({"id":"0D1A4B2E-0000-4000-8000-000000000001","provider":"imap","email":"e@f"}])");
    std::vector<Account> accounts;
    // Each element is decoded in its own try block, so the element with the "gmail" provider is
    // skipped while the good ones before and after it are kept.
    for (const auto& element : list) {
        try {
            accounts.push_back(Account::fromJson(element));
        } catch (const JsonDecodeError&) {
        }
    }
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[1].email, "e@f");
}

TEST(JsonErrors, NeverQuoteTheValue) {
    // The message for an invalid id must not contain the id text itself.
    try {
        Account::fromJson(
            json::parse(R"({"id":"secret-token-123","provider":"google","email":"a"})"));
        FAIL();
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(std::string(error.what()).find("secret-token-123"), std::string::npos);
    }
    EXPECT_THROW(json::parse("{\"a\": secret"), JsonDecodeError);
    // The parse error for malformed text must not quote string content that came before the fault.
    try {
        json::parse("{\"token\": \"abc\" xyz");
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(std::string(error.what()).find("abc"), std::string::npos);
    }
}

} // namespace
} // namespace qp
