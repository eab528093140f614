#include "net/SecureHTTP.hpp"

#include "model/MailError.hpp"
#include "net/NetworkError.hpp"
#include "support/HTTPSTestServer.hpp"
#include "support/TestCertificates.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qp {
namespace {

using test::HTTPSTestServer;
using test::TestCertificates;

MailError::Kind kindOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const MailError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no MailError";
    return MailError::Kind::cancelled;
}

class SecureHTTPTest : public ::testing::Test {
protected:
    TestCertificates certificates;
    HTTPSTestServer server{certificates.server()};
    SecureHTTP http{certificates.caCertificate().string()};
};

TEST_F(SecureHTTPTest, SendsTheRequestAndReturnsAnyStatus) {
    std::string seenAgent, seenBody, seenType, seenMethod;
    server.routes().Post("/echo",
                         [&](const httplib::Request& request, httplib::Response& response) {
                             seenAgent = request.get_header_value("User-Agent");
                             seenBody = request.body;
                             seenType = request.get_header_value("Content-Type");
                             seenMethod = request.method;
                             response.status = 418;
                             response.set_header("X-Answer", "42");
                             response.set_content("short and stout", "text/plain");
                         });
    server.start();

    HTTPRequest request{server.url("/echo"), "POST"};
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = "a=1";
    const auto result = http.data(request);
    EXPECT_EQ(result.response.status, 418);
    EXPECT_EQ(result.body, "short and stout");
    EXPECT_EQ(result.response.header("x-answer"), "42");
    EXPECT_EQ(seenAgent, "Quillpost");
    EXPECT_EQ(seenBody, "a=1");
    EXPECT_EQ(seenMethod, "POST");
    EXPECT_EQ(seenType, "application/x-www-form-urlencoded");
}

TEST_F(SecureHTTPTest, RefusesPlainHTTPBeforeSendingAnything) {
    std::atomic<int> hits = 0;
    httplib::Server plain;
    plain.Get("/", [&](const httplib::Request&, httplib::Response& response) {
        ++hits;
        response.set_content("hello", "text/plain");
    });
    const int port = plain.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { plain.listen_after_bind(); });
    while (!plain.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    for (const std::string& url :
         {"http://127.0.0.1:" + std::to_string(port) + "/", std::string("ftp://127.0.0.1/"),
          std::string("HTTPS-not://x/"), std::string("not a url"), std::string()}) {
        try {
            http.data(HTTPRequest{url});
            ADD_FAILURE() << url;
        } catch (const MailError& error) {
            EXPECT_STREQ(error.what(), "Mail protocol error: Refusing non-HTTPS request") << url;
        }
    }
    plain.stop();
    thread.join();
    EXPECT_EQ(hits, 0);
}

TEST_F(SecureHTTPTest, FollowsRedirectsOnlyToHTTPSOnTheSameHost) {
    std::atomic<int> targetHits = 0;
    server.routes().Get("/target", [&](const httplib::Request&, httplib::Response& response) {
        ++targetHits;
        response.set_content("arrived", "text/plain");
    });
    server.routes().Get("/to", [&](const httplib::Request& request, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", request.get_param_value("where"));
    });
    server.start();
    const std::string port = std::to_string(server.port());

    struct Case {
        std::string start;
        std::string location;
        bool followed;
    };
    const Case cases[] = {
        {server.url("/to", "localhost"), "/target", true},
        {server.url("/to", "localhost"), "target", true},
        {server.url("/to", "localhost"), "//localhost:" + port + "/target", true},
        {server.url("/to", "localhost"), "//127.0.0.1:" + port + "/target", false},
        {server.url("/to", "localhost"), "https://LocalHost:" + port + "/target", true},
        {server.url("/to", "localhost"), "http://localhost:" + port + "/target", false},
        {server.url("/to", "localhost"), "https://127.0.0.1:" + port + "/target", false},
        {server.url("/to"), "https://localhost:" + port + "/target", false},
    };
    for (const auto& c : cases) {
        targetHits = 0;
        HTTPRequest request{c.start + "?where=" + httplib::detail::encode_query_param(c.location)};
        const auto result = http.data(request);
        if (c.followed) {
            EXPECT_EQ(result.response.status, 200) << c.location;
            EXPECT_EQ(result.body, "arrived");
            EXPECT_EQ(targetHits, 1);
        } else {
            EXPECT_EQ(result.response.status, 302) << c.location;
            EXPECT_EQ(result.response.header("Location"), c.location);
            EXPECT_EQ(targetHits, 0) << c.location;
            EXPECT_EQ(kindOf([&] { http.checked(request); }), MailError::Kind::http);
        }
    }
}

TEST_F(SecureHTTPTest, RedirectChainsStayOnTheFirstHost) {
    // localhost -> 127.0.0.1 is refused even when the chain started on
    // 127.0.0.1: hosts compare with the request's own.
    server.routes().Get("/a", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 307;
        response.set_header("Location", server.url("/b", "localhost"));
    });
    server.routes().Get("/b", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 307;
        response.set_header("Location", server.url("/c"));
    });
    server.routes().Get("/c", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content("c", "text/plain");
    });
    server.start();
    const auto result = http.data(HTTPRequest{server.url("/a", "localhost")});
    EXPECT_EQ(result.response.status, 307);
    EXPECT_EQ(result.response.url, server.url("/b", "localhost"));
}

TEST_F(SecureHTTPTest, SeeOtherTurnsAPostIntoAGet) {
    std::string method, body;
    server.routes().Post("/form", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 303;
        response.set_header("Location", "/done");
    });
    server.routes().Get("/done", [&](const httplib::Request& request, httplib::Response& response) {
        method = request.method;
        body = request.body;
        response.set_content("ok", "text/plain");
    });
    server.start();
    HTTPRequest request{server.url("/form"), "POST"};
    request.body = "x=1";
    EXPECT_EQ(http.data(request).body, "ok");
    EXPECT_EQ(method, "GET");
    EXPECT_EQ(body, "");
}

TEST_F(SecureHTTPTest, RefusesHeaderValuesThatWouldSplitTheRequest) {
    std::atomic<int> hits = 0;
    server.routes().Get("/", [&](const httplib::Request&, httplib::Response&) { ++hits; });
    server.start();
    for (const std::string& value :
         {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
        HTTPRequest request{server.url("/")};
        request.setHeader("Authorization", "Bearer " + value);
        EXPECT_THROW(http.data(request), MailError);
    }
    EXPECT_EQ(hits, 0);
}

TEST_F(SecureHTTPTest, ServesConcurrentRequests) {
    server.routes().Get("/n", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.get_param_value("i"), "text/plain");
    });
    server.start();
    std::atomic<int> right = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 5; ++n) {
                const std::string i = std::to_string(t * 10 + n);
                right += http.data(HTTPRequest{server.url("/n?i=" + i)}).body == i ? 1 : 0;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(right, 40);
}

TEST_F(SecureHTTPTest, NeverSendsCookiesBack) {
    std::vector<std::string> cookies;
    std::mutex lock;
    server.routes().Get("/", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(lock);
        cookies.push_back(request.get_header_value("Cookie"));
        response.set_header("Set-Cookie", "session=abc; Path=/; Secure");
        response.set_content("ok", "text/plain");
    });
    server.start();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(http.data(HTTPRequest{server.url("/")}).response.status, 200);
    }
    EXPECT_EQ(cookies, std::vector<std::string>(3, ""));
}

TEST(SecureHTTPTrust, RefusesAnUnknownCAAndAWrongHostName) {
    TestCertificates certificates;
    TestCertificates strangers;
    HTTPSTestServer server{certificates.server()};
    server.routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    server.start();
    HTTPSTestServer otherName{certificates.issue("mail.example", {"mail.example"}, {})};
    otherName.routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    otherName.start();

    const SecureHTTP trusting{certificates.caCertificate().string()};
    EXPECT_EQ(trusting.data(HTTPRequest{server.url("/")}).body, "ok");
    EXPECT_EQ(trusting.data(HTTPRequest{server.url("/", "localhost")}).body, "ok");

    const SecureHTTP wrongCA{strangers.caCertificate().string()};
    EXPECT_THROW(wrongCA.data(HTTPRequest{server.url("/")}), NetworkError);
    // The system's trust store does not know the test CA either.
    EXPECT_THROW(SecureHTTP::shared().data(HTTPRequest{server.url("/")}), NetworkError);
    // Signed by the trusted CA, but for another name.
    EXPECT_THROW(trusting.data(HTTPRequest{otherName.url("/")}), NetworkError);
}

TEST(SecureHTTPTrust, RefusesServersBelowTLS12) {
    TestCertificates certificates;
    auto capAt = [](int version) {
        return [version](SSL_CTX& context) {
            // Let the old protocol through on the server side so that only the
            // client's own minimum can refuse it.
            SSL_CTX_set_security_level(&context, 0);
            SSL_CTX_set_cipher_list(&context, "DEFAULT:@SECLEVEL=0");
            SSL_CTX_set_min_proto_version(&context, version);
            SSL_CTX_set_max_proto_version(&context, version);
        };
    };
    HTTPSTestServer old{certificates.server(), capAt(TLS1_1_VERSION)};
    HTTPSTestServer current{certificates.server(), capAt(TLS1_2_VERSION)};
    for (auto* server : {&old, &current}) {
        server->routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("ok", "text/plain");
        });
        server->start();
    }
    const SecureHTTP http{certificates.caCertificate().string()};
    EXPECT_EQ(http.data(HTTPRequest{current.url("/")}).body, "ok");
    EXPECT_THROW(http.data(HTTPRequest{old.url("/")}), NetworkError);
}

TEST_F(SecureHTTPTest, StalledAnswerAndClosedPortAreNetworkErrors) {
    server.routes().Get("/slow", [](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        response.set_content("late", "text/plain");
    });
    server.start();
    HTTPRequest slow{server.url("/slow")};
    slow.timeoutSeconds = 1;
    // Silent past the time-out: told apart from a refusal.
    EXPECT_THROW(http.data(slow), NetworkTimeout);

    // A port nobody listens on: bind one without listening, note it, close it.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    close(probe);
    try {
        http.data(HTTPRequest{"https://127.0.0.1:" + std::to_string(port) + "/"});
        ADD_FAILURE() << "a closed port answered";
    } catch (const NetworkTimeout& timeout) {
        ADD_FAILURE() << "a refused connection taken for silence: " << timeout.what();
    } catch (const NetworkError&) {
    }
}

TEST_F(SecureHTTPTest, RedirectsShareOneDeadline) {
    // Every hop answers well within the limit; the chain as a whole does not.
    server.routes().Get("/hop", [](const httplib::Request& request, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const int left = std::stoi(request.get_param_value("left"));
        if (left == 0) {
            response.set_content("end", "text/plain");
            return;
        }
        response.status = 307;
        response.set_header("Location", "/hop?left=" + std::to_string(left - 1));
    });
    server.start();
    const HTTPRequest chain{server.url("/hop?left=3")};

    const SecureHTTP roomy{certificates.caCertificate().string(), std::chrono::seconds(30)};
    EXPECT_EQ(roomy.data(chain).body, "end");

    const SecureHTTP tight{certificates.caCertificate().string(), std::chrono::seconds(1)};
    EXPECT_THROW(tight.data(chain), NetworkError);
}

TEST_F(SecureHTTPTest, CheckedMapsStatuses) {
    const std::string multibyte499 = std::string(499, 'x') + "\xC3\xA9" + std::string(100, 'y');
    server.routes().Get(
        "/status", [&](const httplib::Request& request, httplib::Response& response) {
            response.status = std::stoi(request.get_param_value("code"));
            const auto body = request.get_param_value("body");
            if (body == "early") {
                response.set_content("{\"reason\":\"userRateLimitExceeded\"}", "application/json");
            } else if (body == "late") {
                response.set_content(std::string(4000, ' ') + "userRateLimitExceeded",
                                     "application/json");
            } else if (body == "long") {
                response.set_content(std::string(10000, 'z'), "text/plain");
            } else if (body == "cut") {
                response.set_content(multibyte499, "text/plain");
            } else {
                response.set_content(body, "text/plain");
            }
        });
    server.start();
    auto call = [&](int code, const std::string& body) {
        return http.checked(
            HTTPRequest{server.url("/status?code=" + std::to_string(code) + "&body=" + body)});
    };
    EXPECT_EQ(call(200, "fine"), "fine");
    EXPECT_EQ(call(204, ""), "");

    struct Case {
        int code;
        std::string body;
        MailError expected;
    };
    const Case cases[] = {
        {401, "nope", MailError::notSignedIn()},
        {429, "", MailError::rateLimited()},
        {403, "early", MailError::rateLimited()},
        {403, "late", MailError::http(403, std::string(500, ' '))},
        {403, "forbidden", MailError::http(403, "forbidden")},
        {503, "long", MailError::http(503, std::string(500, 'z'))},
        // A character cut at the 500th byte is left out; the text before it stays.
        {500, "cut", MailError::http(500, std::string(499, 'x'))},
        {404, "", MailError::http(404, "")},
    };
    for (const auto& c : cases) {
        try {
            call(c.code, c.body);
            ADD_FAILURE() << c.code;
        } catch (const MailError& error) {
            EXPECT_EQ(error, c.expected) << c.code << " " << c.body << ": " << error.what();
        }
    }
}

TEST(SecureHTTPRules, FormBodyOrdersByKeyAndEncodesAllButUnreserved) {
    EXPECT_EQ(SecureHTTP::formBody({{"b", "x y"}, {"a", "1+2"}}), "a=1%2B2&b=x%20y");
    EXPECT_EQ(SecureHTTP::formBody({}), "");
    EXPECT_EQ(SecureHTTP::formBody({{"k", "-._~/:=&?#%é"}}), "k=-._~%2F%3A%3D%26%3F%23%25%C3%A9");
    EXPECT_EQ(SecureHTTP::formBody({{"Z", ""}, {"a b", "AZaz09"}}), "Z=&a%20b=AZaz09");
}

TEST(SecureHTTPRules, RateLimitMarkers) {
    EXPECT_TRUE(SecureHTTP::isRateLimited(429, ""));
    for (const char* marker :
         {"rateLimitExceeded", "userRateLimitExceeded", "quotaExceeded", "RESOURCE_EXHAUSTED"}) {
        EXPECT_TRUE(SecureHTTP::isRateLimited(403, std::string("{\"x\":\"") + marker + "\"}"))
            << marker;
        EXPECT_FALSE(SecureHTTP::isRateLimited(500, marker)) << marker;
    }
    EXPECT_FALSE(SecureHTTP::isRateLimited(403, "ratelimitexceeded"));
    EXPECT_FALSE(SecureHTTP::isRateLimited(403, "quotaExceeded \xFF"));
    EXPECT_FALSE(SecureHTTP::isRateLimited(403, std::string(3990, 'a') + "quotaExceeded"));
    // A head that ends inside a character still names the limit.
    EXPECT_TRUE(
        SecureHTTP::isRateLimited(403, "quotaExceeded" + std::string(3986, 'a') + "\xC3\xA9"));
}

TEST(SecureHTTPRules, RedirectGuard) {
    struct Case {
        const char* first;
        const char* proposed;
        bool allowed;
    };
    const Case cases[] = {
        {"https://a.example/x", "https://a.example/y", true},
        {"https://a.example/x", "https://A.EXAMPLE/y", true},
        // The same origin: another port is another server.
        {"https://a.example/x", "https://a.example:443/y", true},
        {"https://a.example:8443/x", "https://a.example:8443/y", true},
        {"https://a.example/x", "https://a.example:8443/y", false},
        {"https://a.example:8443/x", "https://a.example/y", false},
        {"https://a.example:8443/x", "https://a.example:443/y", false},
        {"https://a.example/x", "http://a.example/y", false},
        {"https://a.example/x", "HTTPS://a.example/y", false},
        {"https://a.example/x", "https://b.example/y", false},
        {"https://a.example/x", "https://a.example.evil/y", false},
        {"https://a.example/x", "https://a.example@b.example/y", false},
        {"https://a.example/x", "javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecureHTTP::redirectAllowed(c.first, c.proposed), c.allowed) << c.proposed;
    }
}

} // namespace
} // namespace qp
