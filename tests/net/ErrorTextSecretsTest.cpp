// A server's text never shows a secret it was sent: plain, percent-encoded,
// JSON-escaped in any mix, as base64, or split over lines (then the text is
// withheld whole). The helper's table, then a real HTTPS server's error
// answers to a request with a bearer token.
#include "model/MailError.hpp"
#include "net/RequestSecrets.hpp"
#include "net/SecureHTTP.hpp"
#include "support/HTTPSTestServer.hpp"
#include "support/TestCertificates.hpp"
#include "util/Base64.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

const std::string password = "Hunter2-Secret!";
const std::string token = "ya29.a0Af/token_0123456789";
const std::string withheld(RequestSecrets::withheld);

// Every letter as a JSON "\u" escape.
std::string jsonEscaped(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += "\\u00";
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

TEST(RequestSecrets, EverySecretOfTheSessionInEveryForm) {
    RequestSecrets secrets;
    secrets.add(password);
    secrets.add(token);
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"refused for password " + password, "refused for password \u2026"},
        {base64::encode(password), "\u2026"},
        {"token " + base64::encode(token) + " rejected", "token \u2026 rejected"},
        {base64::encodeURL(token), "\u2026"},
        // Inside a longer base64 text, at each of its three alignments.
        {base64::encode("x" + password + "y"), ""},
        {base64::encode("xy" + password + "z"), ""},
        {base64::encode("xyz" + password), ""},
        {"{\"message\":\"" + jsonEscaped(token) + "\"}", "{\"message\":\"\u2026\"}"},
        {"\\u0048unter2-Secret\\u0021", "\u2026"},
        {"ya29.a0Af\\/token_0123456789", "\u2026"},
        {"Hunter2%2dSecret%21", "\u2026"},
        {"key 48756e746572322d53656372657421 refused", "key \u2026 refused"},
        {"KEY 48756E746572322D53656372657421", "KEY \u2026"},
        // Split over lines: no replacement can be trusted.
        {"bad token ya29.a0Af/tok\nen_0123456789", withheld},
        {"{\"message\":\"ya29.a0Af/tok\\nen_0123456789\"}", withheld},
        {"password Hunter2-\r\n Secret!", withheld},
        {"password Hunter2%2dSe\r\ncret%21", withheld},
        {"key 48756e746572322d53\n656372657421", withheld},
        {"nothing to hide, not even Hunter2", "nothing to hide, not even Hunter2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string shown = secrets.redact(c.text);
        if (!c.expected.empty()) {
            EXPECT_EQ(shown, c.expected);
        } else {
            // Each side keeps the characters its other bytes share.
            EXPECT_LE(shown.size(), std::string_view("\u2026").size() + 6) << shown;
        }
        for (const std::string& form :
             {password, token, base64::encode(password), base64::encode(token)}) {
            EXPECT_EQ(shown.find(form), std::string::npos);
        }
        // At most a few bits of the secret may stand next to a replacement.
        EXPECT_EQ(shown.find("SHVudGVy"), std::string::npos);
        EXPECT_EQ(shown.find("dG9rZW5f"), std::string::npos);
    }
}

// A short password is still cut where it stands, but ordinary words that
// only spell it with a blank between them are no split secret.
TEST(RequestSecrets, AShortSecretIsFoundOnlyWhereItStands) {
    RequestSecrets secrets;
    secrets.add("into");
    const std::pair<std::string, std::string> cases[] = {
        {"log in to the server", "log in to the server"},
        {"go in\tto it", "go in\tto it"},
        {"password into refused", "password \u2026 refused"},
        {"password in\n to refused", withheld},
        {"password in \r\nto refused", withheld},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(secrets.redact(text), expected);
    }
}

TEST(RequestSecrets, ASessionWithoutSecretsShowsTheTextAsItIs) {
    const RequestSecrets none;
    EXPECT_EQ(none.redact("Hunter2-Secret!\nsplit"), "Hunter2-Secret!\nsplit");
    EXPECT_EQ(none.redactPrefix("abcdef", 3), "abc");
}

TEST(ServerErrorText, BearerTokenNeverShownInAnyForm) {
    const test::TestCertificates certificates;
    test::HTTPSTestServer server(certificates.server());
    server.routes().Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
        const std::string form = request.get_param_value("form");
        std::string body;
        if (form == "escaped") {
            body = "{\"error\":{\"message\":\"Bearer " + jsonEscaped(token) + "\"}}";
        } else if (form == "base64") {
            body = "{\"error\":{\"message\":\"" + base64::encode("Bearer " + token) + "\"}}";
        } else if (form == "split") {
            body = "{\"error\":{\"message\":\"ya29.a0Af/token_\\n0123456789\"}}";
        }
        response.status = 500;
        response.set_content(body, "application/json");
    });
    server.start();
    const SecureHTTP http{certificates.caCertificate().string()};
    for (const std::string form : {"escaped", "base64", "split"}) {
        SCOPED_TRACE(form);
        HTTPRequest request{server.url("/echo?form=" + form)};
        request.setHeader("Authorization", "Bearer " + token);
        try {
            http.checked(request);
            ADD_FAILURE() << "no error";
        } catch (const MailError& error) {
            const std::string text = error.what();
            EXPECT_EQ(error.status(), 500);
            EXPECT_EQ(text.find("token_"), std::string::npos) << text;
            EXPECT_EQ(text.find("dG9rZW5f"), std::string::npos) << text;
            EXPECT_EQ(text.find("\\u0074\\u006f\\u006b"), std::string::npos) << text;
            EXPECT_EQ(text.find("0123456789"), std::string::npos) << text;
        }
    }
}

} // namespace
} // namespace qp
