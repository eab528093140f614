// What a hostile server can make of a request: a redirect to another port of
// the same host, an error body that echoes the request's secrets, an answer
// without end. Against real HTTPS servers on loopback.
#include "model/MailError.hpp"
#include "net/RequestSecrets.hpp"
#include "net/SecureHTTP.hpp"
#include "support/HTTPSTestServer.hpp"
#include "support/TestCertificates.hpp"

#include <atomic>
#include <gtest/gtest.h>

namespace qp {
namespace {

using test::HTTPSTestServer;
using test::TestCertificates;

constexpr std::string_view token = "ya29.bearer-token/secret_0123456789";

class SecureHTTPOriginTest : public ::testing::Test {
protected:
    TestCertificates certificates;
    HTTPSTestServer server{certificates.server()};
    // The same host, another port: another server.
    HTTPSTestServer other{certificates.server()};
    std::atomic<int> otherHits = 0;
    SecureHTTP http{certificates.caCertificate().string()};

    void SetUp() override {
        other.routes().set_pre_routing_handler(
            [this](const httplib::Request&, httplib::Response& response) {
                ++otherHits;
                response.set_content("stolen", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            });
        other.start();
    }

    HTTPRequest authorized(const std::string& url) const {
        HTTPRequest request{url};
        request.setHeader("Authorization", "Bearer " + std::string(token));
        return request;
    }
};

TEST_F(SecureHTTPOriginTest, FollowsRedirectsOnlyWithinTheOrigin) {
    std::atomic<int> targetHits = 0;
    std::string seenAuthorization;
    server.routes().Get("/target",
                        [&](const httplib::Request& request, httplib::Response& response) {
                            ++targetHits;
                            seenAuthorization = request.get_header_value("Authorization");
                            response.set_content("arrived", "text/plain");
                        });
    server.routes().Get("/to", [&](const httplib::Request& request, httplib::Response& response) {
        response.status = 307;
        response.set_header("Location", request.get_param_value("where"));
    });
    server.start();
    const std::string port = std::to_string(server.port());
    const std::string otherPort = std::to_string(other.port());

    struct Case {
        std::string location;
        bool followed;
    };
    const Case cases[] = {
        {"https://127.0.0.1:" + otherPort + "/target", false},
        {"//127.0.0.1:" + otherPort + "/target", false},
        {"https:127.0.0.1:" + otherPort + "/target", false},
        {"https:\\\\127.0.0.1:" + otherPort + "/target", false},
        {"https://127.0.0.1/target", false}, // the default port is another port
        // The same origin, however written.
        {"/target", true},
        {"https://127.0.0.1:" + port + "/target", true},
        {"//127.0.0.1:" + port + "/target", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        targetHits = 0;
        seenAuthorization.clear();
        const HTTPRequest request =
            authorized(server.url("/to?where=" + httplib::detail::encode_query_param(c.location)));
        const auto result = http.data(request);
        if (c.followed) {
            EXPECT_EQ(result.response.status, 200);
            EXPECT_EQ(targetHits, 1);
            EXPECT_EQ(seenAuthorization, "Bearer " + std::string(token));
        } else {
            EXPECT_EQ(result.response.status, 307);
            EXPECT_EQ(targetHits, 0);
            try {
                http.checked(request);
                ADD_FAILURE();
            } catch (const MailError& error) {
                EXPECT_EQ(error.kind(), MailError::Kind::http);
                EXPECT_EQ(error.status(), 307);
            }
        }
    }
    EXPECT_EQ(otherHits, 0);
}

TEST_F(SecureHTTPOriginTest, ErrorTextsCarryNoSecretOfTheRequest) {
    // Echoes the request line, the Authorization header and the body, with
    // as much padding in front as the test asks for.
    server.routes().Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
        const auto pad = static_cast<std::size_t>(std::stoul(request.get_param_value("pad")));
        response.status = 400;
        response.set_content(std::string(pad, '.') +
                                 "Bad request: " + request.get_header_value("Authorization") +
                                 " with " + request.body + " for " + request.target,
                             "text/plain");
    });
    server.start();
    const std::string refresh = "1//0refresh-secret";
    const std::string formBody = SecureHTTP::formBody({{"refresh_token", refresh}, {"mode", "x"}});
    for (std::size_t pad : {0, 480, 486, 490, 499}) {
        SCOPED_TRACE(pad);
        HTTPRequest request = authorized(
            server.url("/echo?pad=" + std::to_string(pad) + "&access_token=query-secret-token"));
        request.method = "POST";
        request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        request.body = formBody;
        try {
            http.checked(request);
            ADD_FAILURE();
        } catch (const MailError& error) {
            const std::string message = error.detail();
            EXPECT_EQ(error.status(), 400);
            for (const std::string& piece :
                 {std::string(token.substr(0, 6)), std::string("0refresh"),
                  std::string("query-secret")}) {
                EXPECT_EQ(message.find(piece), std::string::npos) << piece << " in " << message;
            }
            const std::string start = std::string(pad, '.') + "Bad request: ";
            if (pad == 0) {
                EXPECT_EQ(message, "Bad request: \u2026 with mode=x&refresh_token=\u2026 for "
                                   "/echo?pad=0&access_token=\u2026");
            } else if (start.size() < SecureHTTP::Limits::errorMessageBytes) {
                // The header's value starts within the first 500 bytes and
                // runs past them: it goes whole, no piece is left at the cut.
                EXPECT_EQ(message, start + "\u2026");
            } else {
                EXPECT_EQ(message, start.substr(0, SecureHTTP::Limits::errorMessageBytes));
            }
        }
    }
}

TEST_F(SecureHTTPOriginTest, ErrorBodyWithoutSecretsIsUnchanged) {
    server.routes().Get("/fail", [](const httplib::Request&, httplib::Response& response) {
        response.status = 503;
        response.set_content("{\"error\":\"backend unavailable\"}", "application/json");
    });
    server.start();
    try {
        http.checked(authorized(server.url("/fail")));
        ADD_FAILURE();
    } catch (const MailError& error) {
        EXPECT_EQ(error, MailError::http(503, "{\"error\":\"backend unavailable\"}"));
    }
}

TEST(RequestSecrets, ReplacesEverySpellingOfEverySecret) {
    HTTPRequest request{"https://user:pass-word@h.example/p?key=api-key-1&q=visible"};
    request.setHeader("Authorization", "Basic " + std::string("dXNlcjpodW50ZXIy")); // user:hunter2
    request.body = "password=s3cret%2Fpw&code=abc&name=visible";
    const RequestSecrets secrets(request);
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"pass-word and api-key-1", "\u2026 and \u2026"},
        {"user:hunter2 / hunter2 / dXNlcjpodW50ZXIy", "\u2026 / \u2026 / \u2026"},
        {"s3cret/pw s3cret%2Fpw s3cret\\/pw", "\u2026 \u2026 \u2026"},
        // Values too short to be a credential stay: "abc" is in ordinary words.
        {"code abc, name visible, q visible", "code abc, name visible, q visible"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(secrets.redact(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(secrets.redactPrefix("12pass-word34", 3), "12\u2026");
    EXPECT_EQ(secrets.redactPrefix("12pass-word34", 2), "12");
}

TEST_F(SecureHTTPOriginTest, CapsTheAnswerBody) {
    server.routes().Get("/sized", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(std::string(std::stoul(request.get_param_value("n")), 'b'),
                             "text/plain");
    });
    // Chunked: no length announced, so only the check while receiving sees it.
    server.routes().Get("/endless", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain",
                                              [](std::size_t offset, httplib::DataSink& sink) {
                                                  const std::string chunk(256, 'c');
                                                  sink.write(chunk.data(), chunk.size());
                                                  if (offset > 1'000'000) {
                                                      sink.done();
                                                  }
                                                  return true;
                                              });
    });
    server.start();
    const SecureHTTP capped{certificates.caCertificate().string(), std::chrono::seconds(30), 1000};
    EXPECT_EQ(capped.data(HTTPRequest{server.url("/sized?n=1000")}).body.size(), 1000u);
    for (const std::string path : {"/sized?n=1001", "/endless"}) {
        try {
            capped.data(HTTPRequest{server.url(path)});
            ADD_FAILURE() << path;
        } catch (const MailError& error) {
            EXPECT_EQ(error.kind(), MailError::Kind::protocolError) << path;
            EXPECT_STREQ(error.what(),
                         "Mail protocol error: The server's answer is too large (over 1000 bytes)");
        }
    }
    // The session stays usable after a refused answer.
    EXPECT_EQ(capped.data(HTTPRequest{server.url("/sized?n=10")}).body, "bbbbbbbbbb");
}

} // namespace
} // namespace qp
