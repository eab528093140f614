#pragma once

#include <httplib.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qp::test {

// The token introspection endpoint a Dovecot oauth2 passdb asks (RFC 7662
// style), on plain loopback HTTP: tokens listed in `active` are active for
// their user, anything else is not.
class TokenCheckServer {
public:
    // token -> user name
    explicit TokenCheckServer(std::map<std::string, std::string> active);
    ~TokenCheckServer();
    TokenCheckServer(const TokenCheckServer&) = delete;
    TokenCheckServer& operator=(const TokenCheckServer&) = delete;

    std::string url() const;
    // The tokens asked about, in order.
    std::vector<std::string> seen();

private:
    std::map<std::string, std::string> active_;
    std::mutex lock_;
    std::vector<std::string> seen_;
    int port_ = 0;
    // Last: stopped before the state above goes.
    httplib::Server server_;
    std::thread thread_;
};

} // namespace qp::test
