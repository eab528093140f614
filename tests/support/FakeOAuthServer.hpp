#pragma once

#include "support/HTTPSTestServer.hpp"
#include "support/TestCertificates.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qp::test {

// Stand-ins for a provider's OAuth token endpoint ("/token") and Google's
// revocation endpoint ("/revoke") over real TLS on loopback, with a test CA.
// Records every form it is sent. The authorization endpoint ("/authorize") is
// only named: a fake browser reads its URL and never loads it.
class FakeOAuthServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
    };
    // One form as the server decoded it.
    using Form = std::map<std::string, std::string>;

    FakeOAuthServer();
    ~FakeOAuthServer();
    FakeOAuthServer(const FakeOAuthServer&) = delete;
    FakeOAuthServer& operator=(const FakeOAuthServer&) = delete;

    std::string authorizeURL() const { return server_.url("/authorize"); }
    std::string tokenURL() const { return server_.url("/token"); }
    std::string revokeURL() const { return server_.url("/revoke"); }
    std::string caFile() const { return certificates_.caCertificate().string(); }
    const TestCertificates& certificates() const { return certificates_; }

    // What "/token" and "/revoke" answer from now on.
    void answerTokens(Answer answer);
    void answerRevocations(Answer answer);
    // A token answer: the given tokens, one hour of life.
    static std::string tokenBody(const std::string& access, const std::string& refresh = {},
                                 const std::string& idToken = {});
    // An unsigned ID token (JWT) carrying the given JSON claims.
    static std::string idToken(const std::string& claimsJSON);

    // Token requests wait at the door until release(); held() says how many do.
    void holdTokens();
    int held();
    void release();

    std::vector<Form> tokenRequests();
    std::vector<Form> revocations();

private:
    TestCertificates certificates_;
    std::mutex lock_;
    std::condition_variable changed_;
    Answer tokenAnswer_;
    Answer revokeAnswer_;
    bool holding_ = false;
    int held_ = 0;
    std::vector<Form> tokenRequests_;
    std::vector<Form> revocations_;
    // Last: stopped (and its handlers ended) before the state above goes.
    HTTPSTestServer server_{certificates_.server()};
};

} // namespace qp::test
