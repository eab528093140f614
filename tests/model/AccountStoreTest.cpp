/*
 * Tests how AccountStore turns a stored text into accounts and back. decode is expected to keep
 * each array element that decodes and to drop every other element without failing. encode is
 * expected to write a single-line array that decode returns in the same order. Each case starts
 * from a valid imapElement and spoils one field, so a drop has one known cause.
 */
#include "model/AccountStore.hpp"

#include "util/Json.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

// Builds a complete imap element with every server field filled, so that removing or changing one
// key is the only reason a case loses it.
Json imapElement(const std::string& id) {
    return Json{{"id", id},
                {"provider", "imap"},
                {"email", "a@example.test"},
                {"server",
                 {{"username", "a"},
                  {"imapHost", "imap.example.test"},
                  {"imapPort", 993},
                  {"imapSecurity", "tls"},
                  {"smtpHost", "smtp.example.test"},
                  {"smtpPort", 587},
                  {"smtpSecurity", "startTLS"}}}};
}

// Two distinct valid UUID texts; their order in the expected lists checks that decode keeps the
// stored order.
const std::string kFirst = "0F6A3C8E-1B2D-4E5F-8A9B-0C1D2E3F4A5B";
const std::string kSecond = "1F6A3C8E-1B2D-4E5F-8A9B-0C1D2E3F4A5B";

TEST(AccountStore, DecodingDropsBadElementsAlone) {
    struct Case {
        const char* name;
        std::string data;
        std::vector<std::string> ids;
    };
    Json badProvider = imapElement(kSecond);
    badProvider["provider"] = "yahoo";
    Json noSmtpPort = imapElement(kSecond);
    noSmtpPort["server"].erase("smtpPort");
    Json badSecurity = imapElement(kSecond);
    badSecurity["server"]["imapSecurity"] = "ssl";
    Json badID = imapElement("not-a-uuid");
    Json extraKeys = imapElement(kSecond);
    extraKeys["color"] = "red";
    // An empty text, a non-array or broken JSON is expected to yield no accounts rather than
    // throw. Array elements that are not objects, such as 7, "x" and null, are dropped one by one.
    const Case cases[] = {
        {"nothing stored", "", {}},
        {"empty array", "[]", {}},
        {"object instead of array", imapElement(kFirst).dump(), {}},
        {"not JSON", "[{", {}},
        {"unknown provider in the middle",
         Json::array({imapElement(kFirst), badProvider, imapElement(kSecond)}).dump(),
         {kFirst, kSecond}},
        {"server without smtpPort",
         Json::array({noSmtpPort, imapElement(kFirst)}).dump(),
         {kFirst}},
        {"unknown security", Json::array({badSecurity}).dump(), {}},
        {"id not a UUID", Json::array({badID, 7, "x", nullptr}).dump(), {}},
        {"unknown keys ignored", Json::array({extraKeys}).dump(), {kSecond}},
        {"duplicate ids both kept",
         Json::array({imapElement(kFirst), imapElement(kFirst)}).dump(),
         {kFirst, kFirst}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ids;
        for (const auto& account : AccountStore::decode(c.data)) {
            ids.push_back(account.id.text());
        }
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(AccountStore, EncodingRoundTripsInOrderAndLeavesAbsentFieldsOut) {
    Account google(*UUID::fromString(kSecond), ProviderKind::google, "g@example.test", std::nullopt,
                   std::nullopt);
    // The imap account comes from decode, so its server settings are exactly those that a stored
    // element carries.
    Account imap = AccountStore::decode(Json::array({imapElement(kFirst)}).dump()).at(0);
    imap.nickname = "Work";
    imap.displayName = "Jane";
    const std::vector<Account> accounts = {google, imap};
    const std::string data = AccountStore::encode(accounts);
    EXPECT_EQ(AccountStore::decode(data), accounts);
    const Json stored = json::parse(data);
    // The google account has no displayName, nickname or server, so its encoded element must leave
    // those keys out rather than write them as null.
    EXPECT_FALSE(stored[0].contains("displayName"));
    EXPECT_FALSE(stored[0].contains("nickname"));
    EXPECT_FALSE(stored[0].contains("server"));
    EXPECT_EQ(data.find('\n'), std::string::npos);
    // Reversing the order checks that encode follows the vector's order and does not sort.
    const std::vector<Account> reordered = {imap, google};
    EXPECT_EQ(AccountStore::decode(AccountStore::encode(reordered)), reordered);
}

} // namespace
} // namespace qp
