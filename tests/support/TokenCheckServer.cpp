#include "support/TokenCheckServer.hpp"

#include <stdexcept>

namespace qp::test {

TokenCheckServer::TokenCheckServer(std::map<std::string, std::string> active)
    : active_(std::move(active)) {
    server_.Post(
        "/introspect", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string token = request.get_param_value("token");
            std::lock_guard guard(lock_);
            seen_.push_back(token);
            const auto found = active_.find(token);
            response.set_content(found == active_.end()
                                     ? std::string(R"({"active":"false"})")
                                     : R"({"active":"true","username":")" + found->second + "\"}",
                                 "application/json");
        });
    // One request per connection: nothing lingers when the test ends.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("introspection server could not bind");
    }
    // Bound and listening already: early connections wait in the backlog.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that is already listening.
    while (!server_.is_running()) {
        std::this_thread::yield();
    }
}

TokenCheckServer::~TokenCheckServer() {
    server_.stop();
    thread_.join();
}

std::string TokenCheckServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/introspect";
}

std::vector<std::string> TokenCheckServer::seen() {
    std::lock_guard guard(lock_);
    return seen_;
}

} // namespace qp::test
