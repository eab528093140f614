/*
 * Tests how a Credential, which holds either an OAuth TokenSet or a password, is written to JSON
 * text and read back. The text has a single tagged key whose value sits under "_0". Writing and
 * reading must round-trip, and optional fields that are absent are left out when writing and read
 * back as nullopt. Every JsonDecodeError raised must not repeat the secret it was handed.
 */
#include "storage/Credential.hpp"

#include "util/Json.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(Credential, WritesTheTaggedShape) {
    // The last TokenSet field is empty, and the expected text shows that an empty field writes no
    // key at all.
    const auto oauth = Credential::oauth(TokenSet{"a", "r", Date{1.5}, std::nullopt});
    EXPECT_EQ(oauth.jsonText(),
              R"({"oauth":{"_0":{"accessToken":"a","refreshToken":"r","expiresAt":1.5}}})");
    EXPECT_EQ(Credential::fromJsonText(oauth.jsonText()), oauth);

    const auto password = Credential::password("p\"w ü");
    EXPECT_EQ(password.jsonText(), R"({"password":{"_0":"p\"w ü"}})");
    EXPECT_EQ(Credential::fromJsonText(password.jsonText()), password);
    EXPECT_EQ(password.kind(), Credential::Kind::password);
    // Each accessor returns null for the other kind, so callers check the pointer before using it.
    EXPECT_EQ(password.asOAuth(), nullptr);
    ASSERT_NE(password.asPassword(), nullptr);
    EXPECT_EQ(*password.asPassword(), "p\"w ü");
    EXPECT_NE(oauth, password);
}

TEST(Credential, ReadsMinimalAndExtraKeyForms) {
    const auto minimal =
        Credential::fromJsonText(R"({"oauth":{"_0":{"accessToken":"t","expiresAt":0}}})");
    ASSERT_NE(minimal.asOAuth(), nullptr);
    // A missing refreshToken and a missing last field both read back as nullopt.
    EXPECT_EQ(*minimal.asOAuth(), (TokenSet{"t", std::nullopt, Date{0}, std::nullopt}));

    // An unknown top-level key next to exactly one known tag is ignored.
    const auto withExtra = Credential::fromJsonText(R"({"note":1,"password":{"_0":"pw"}})");
    EXPECT_EQ(withExtra, Credential::password("pw"));
}

TEST(Credential, RejectsWrongShapesWithoutQuotingSecrets) {
    struct Case {
        const char* text;
        const char* message; // exact text, or nullptr for any text
    };
    // Only known tags are counted: two tags, no tags, or a single unknown key all give the same
    // message.
    const Case cases[] = {
        {R"({"oauth":{"_0":{"accessToken":"t","expiresAt":0}},"password":{"_0":"secret"}})",
         "Invalid number of keys found, expected one."},
        {R"({})", "Invalid number of keys found, expected one."},
        {R"({"other":{"_0":"secret"}})", "Invalid number of keys found, expected one."},
        {R"({"password":{"_1":"secret"}})", nullptr},
        {R"({"password":{"_0":42}})", nullptr},
        {R"({"password":"secret"})", nullptr},
        {R"({"oauth":{"_0":"secret"}})", nullptr},
        {R"(["secret"])", nullptr},
        {R"({"password":{"_0":"secret")", nullptr},
    };
    for (const auto& c : cases) {
        try {
            Credential::fromJsonText(c.text);
            ADD_FAILURE() << c.text;
        } catch (const JsonDecodeError& error) {
            if (c.message != nullptr) {
                EXPECT_STREQ(error.what(), c.message);
            }
            // Every message, whether checked exactly or not, is searched for the secret text.
            EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
        }
    }
}

TEST(Credential, NonUtf8PasswordFailsWithoutQuotingIt) {
    // The literal is split so that the escape ends at \xFF. Written together, the c of "cret"
    // would be read as a further hex digit of the escape.
    const auto credential = Credential::password("se\xFF"
                                                 "cret");
    try {
        (void)credential.jsonText();
        ADD_FAILURE();
    } catch (const JsonDecodeError& error) {
        const std::string text = error.what();
        // Neither the readable part of the password nor a hex spelling of the bad byte may appear
        // in the message.
        EXPECT_EQ(text.find("cret"), std::string::npos) << text;
        EXPECT_EQ(text.find("FF"), std::string::npos) << text;
    }
}

} // namespace
} // namespace qp
