#pragma once

// A stand-in for the user's browser: the UrlOpener it hands out records the
// authorization URL and then, on a thread of its own, sends the requests a
// browser would send to the loopback redirect (by default the redirect with a
// code and the URL's own state).

#include "app/platform/LoopbackBrowserAuthenticator.hpp"
#include "util/URL.hpp"

#include <QUrl>
#include <functional>
#include <httplib.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qp::test {

class FakeBrowser {
public:
    // The authorization URL as the browser was asked to open it.
    struct Visit {
        std::string url;
        std::map<std::string, std::string> query;

        std::string param(const std::string& name) const {
            const auto found = query.find(name);
            return found == query.end() ? std::string() : found->second;
        }
        // The redirect URI's port.
        int port() const { return URL::parse(param("redirect_uri"))->port().value_or(0); }
        // The redirect URI's path, then the given query.
        std::string redirectTarget(const std::string& query) const {
            return URL::parse(param("redirect_uri"))->path() + "?" + query;
        }
    };
    // One request a browser sends to the loopback listener.
    struct Request {
        std::string target;
        std::string method = "GET";
        std::string host = "127.0.0.1";
    };
    // One answer the listener gave.
    struct Reply {
        int status = 0; // 0: no answer
        std::string cacheControl;
        std::string body;
    };

    ~FakeBrowser() { join(); }

    // Whether the desktop accepts to open URLs.
    bool opens = true;
    // What the browser sends once the page was "shown"; default: the redirect
    // with code "code-1" and the URL's state.
    std::function<std::vector<Request>(const Visit&)> requests = [](const Visit& visit) {
        return std::vector<Request>{
            {visit.redirectTarget("code=code-1&state=" + visit.param("state"))}};
    };

    UrlOpener opener() {
        return [this](const QUrl& url) {
            if (!opens) {
                return false;
            }
            Visit visit;
            visit.url = url.toEncoded().toStdString();
            if (const auto parsed = URL::parse(visit.url)) {
                for (const auto& item : parsed->queryItems()) {
                    visit.query.emplace(item.name, item.value.value_or(""));
                }
            }
            auto planned = requests(visit);
            {
                std::lock_guard guard(lock_);
                visits_.push_back(visit);
            }
            threads_.emplace_back([this, visit, planned] {
                for (const auto& request : planned) {
                    httplib::Client client(request.host, visit.port());
                    client.set_connection_timeout(10);
                    client.set_read_timeout(10);
                    auto result = request.method == "POST"
                                      ? client.Post(request.target, "", "text/plain")
                                      : client.Get(request.target);
                    Reply reply;
                    if (result) {
                        reply.status = result->status;
                        reply.cacheControl = result->get_header_value("Cache-Control");
                        reply.body = result->body;
                    }
                    std::lock_guard guard(lock_);
                    replies_.push_back(reply);
                }
            });
            return true;
        };
    }

    void join() {
        for (auto& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
        threads_.clear();
    }

    std::vector<Visit> visits() {
        std::lock_guard guard(lock_);
        return visits_;
    }
    std::vector<Reply> replies() {
        std::lock_guard guard(lock_);
        return replies_;
    }

private:
    std::mutex lock_;
    std::vector<Visit> visits_;
    std::vector<Reply> replies_;
    std::vector<std::thread> threads_;
};

} // namespace qp::test
