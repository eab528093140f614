/*
 * Serves fake OAuth "/token" and "/revoke" endpoints on an HTTPSTestServer, recording each
 * request's form and answering with a status and JSON body the test can change. Both handlers run
 * on the server's threads and share lock_ with the test-facing setters and getters, so answers can
 * change and records can be read while requests are in flight. holdTokens() makes "/token"
 * handlers park on changed_ until release(), so a test can watch held() and change the answer
 * before any client gets one. The routes are registered before server_.start(), which the
 * constructor calls last.
 */
#include "support/FakeOAuthServer.hpp"

#include "util/Base64.hpp"

namespace qp::test {

namespace {

// Copies the decoded parameters into an ordered map; when a name repeats, emplace keeps the first
// value and ignores later ones.
FakeOAuthServer::Form formOf(const httplib::Request& request) {
    FakeOAuthServer::Form form;
    for (const auto& [name, value] : request.params) {
        form.emplace(name, value);
    }
    return form;
}

} // namespace

FakeOAuthServer::FakeOAuthServer() {
    tokenAnswer_ = {200, tokenBody("access-1", "refresh-1")};
    revokeAnswer_ = {200, "{}"};
    server_.routes().Post("/token",
                          [this](const httplib::Request& request, httplib::Response& response) {
                              Answer answer;
                              {
                                  std::unique_lock guard(lock_);
                                  tokenRequests_.push_back(formOf(request));
                                  // Counted before waiting, so held() sees the request even when
                                  // holding is off; the notify wakes anything watching the count.
                                  ++held_;
                                  changed_.notify_all();
                                  changed_.wait(guard, [&] { return !holding_; });
                                  --held_;
                                  // Read only after the wait, so an answerTokens() call made while
                                  // this request was held decides its answer.
                                  answer = tokenAnswer_;
                              }
                              response.status = answer.status;
                              response.set_content(answer.body, "application/json");
                          });
    server_.routes().Post("/revoke",
                          [this](const httplib::Request& request, httplib::Response& response) {
                              Answer answer;
                              {
                                  std::lock_guard guard(lock_);
                                  revocations_.push_back(formOf(request));
                                  answer = revokeAnswer_;
                              }
                              response.status = answer.status;
                              response.set_content(answer.body, "application/json");
                          });
    server_.start();
}

FakeOAuthServer::~FakeOAuthServer() {
    // Wakes any held token handlers first, so they can finish before server_ is stopped; as the
    // last member, server_ is destroyed first.
    release();
}

void FakeOAuthServer::answerTokens(Answer answer) {
    std::lock_guard guard(lock_);
    tokenAnswer_ = std::move(answer);
}

void FakeOAuthServer::answerRevocations(Answer answer) {
    std::lock_guard guard(lock_);
    revokeAnswer_ = std::move(answer);
}

std::string FakeOAuthServer::tokenBody(const std::string& access, const std::string& refresh,
                                       const std::string& idToken) {
    // Values go in as given, with no JSON escaping; tokenBody("a") gives
    // {"access_token":"a","expires_in":3600,"token_type":"Bearer"}, and empty refresh or ID tokens
    // are left out.
    std::string body = R"({"access_token":")" + access + R"(","expires_in":3600)";
    if (!refresh.empty()) {
        body += R"(,"refresh_token":")" + refresh + "\"";
    }
    if (!idToken.empty()) {
        body += R"(,"id_token":")" + idToken + "\"";
    }
    return body + ",\"token_type\":\"Bearer\"}";
}

std::string FakeOAuthServer::idToken(const std::string& claimsJSON) {
    // Header, claims and an empty signature, the first two base64url-encoded and joined by dots,
    // so the result ends with a dot.
    return base64::encodeURL(R"({"alg":"none"})") + "." + base64::encodeURL(claimsJSON) + ".";
}

void FakeOAuthServer::holdTokens() {
    std::lock_guard guard(lock_);
    holding_ = true;
}

int FakeOAuthServer::held() {
    std::lock_guard guard(lock_);
    return held_;
}

void FakeOAuthServer::release() {
    std::lock_guard guard(lock_);
    holding_ = false;
    changed_.notify_all();
}

std::vector<FakeOAuthServer::Form> FakeOAuthServer::tokenRequests() {
    std::lock_guard guard(lock_);
    return tokenRequests_;
}

std::vector<FakeOAuthServer::Form> FakeOAuthServer::revocations() {
    std::lock_guard guard(lock_);
    return revocations_;
}

} // namespace qp::test
