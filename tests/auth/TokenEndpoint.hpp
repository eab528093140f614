/*
 * A test double for an OAuth token endpoint: a loopback HTTPS server with a certificate from a
 * test CA, whose /token handler records each request and replies with the answer last scripted.
 * The handler runs while the test's own call is blocked, so answer(), received() and the handler
 * share one mutex, which lets tests rescript and inspect while requests are in flight. http()
 * gives a SecureHTTP trusting the test CA, to be handed to the client under test.
 */
#pragma once

#include "net/SecureHTTP.hpp"
#include "support/HTTPSTestServer.hpp"
#include "support/TestCertificates.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qp::test {

// A scripted OAuth token endpoint on loopback HTTPS: answers every POST to
// /token with the current script and records what it was sent.
class TokenEndpoint {
public:
    struct Answer {
        // The defaults give a 200 JSON answer, so {200, body} is enough to script a JSON success.
        Answer(int status = 200, std::string body = {},
               std::string contentType = "application/json")
            : status(status), body(std::move(body)), contentType(std::move(contentType)) {}

        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        // The handler sleeps for this delay after releasing the lock, so a slow answer does not
        // block other requests or the test's calls to answer() and received().
        std::chrono::milliseconds delay{0};
        // When empty, no Location header is sent.
        std::string location;
    };
    struct Received {
        std::string body;
        std::string contentType;
        std::string accept;
    };

    TokenEndpoint() {
        server_.routes().Post(
            "/token", [this](const httplib::Request& request, httplib::Response& response) {
                Answer answer;
                {
                    // Recording the request and copying the script happen under one lock, so each
                    // request sees one whole answer even if answer() runs at the same moment.
                    std::lock_guard guard(lock_);
                    received_.push_back({request.body, request.get_header_value("Content-Type"),
                                         request.get_header_value("Accept")});
                    answer = answer_;
                }
                std::this_thread::sleep_for(answer.delay);
                response.status = answer.status;
                if (!answer.location.empty()) {
                    response.set_header("Location", answer.location);
                }
                response.set_content(answer.body, answer.contentType);
            });
        server_.start();
    }

    void answer(Answer answer) {
        std::lock_guard guard(lock_);
        answer_ = std::move(answer);
    }
    // Returns a copy, which stays stable while later requests keep appending.
    std::vector<Received> received() {
        std::lock_guard guard(lock_);
        return received_;
    }
    // The host can be swapped to reach the same server under another name, as the redirect test
    // does.
    std::string url(std::string_view host = "127.0.0.1") const {
        return server_.url("/token", host);
    }
    const SecureHTTP& http() const { return http_; }

private:
    // Members are built in declaration order, and server_ and http_ are both initialised from
    // certificates_, so certificates_ must stay first.
    TestCertificates certificates_;
    HTTPSTestServer server_{certificates_.server()};
    SecureHTTP http_{certificates_.caCertificate().string()};
    std::mutex lock_;
    Answer answer_;
    std::vector<Received> received_;
};

} // namespace qp::test
