// The first page of 100 messages of an inbox of 1,000, listed from the fake
// Gmail server over loopback TLS:
// Every load checks the server first, as the application's first page does.
//   cold  a new provider with an empty cache: a baseline from the profile, one
//         list request, 100 metadata requests (five at a time), one total;
//   warm  a new provider on the cache the cold run filled: one history
//         request, the list and the total; the summaries come from the
//         snapshot, so no metadata request at all;
//   hot   the same provider again: nothing changed, so the history request,
//         the cached listing and the total.
// Each run gets a new HTTPS session, so its connections are its own. Targets:
// TLS connections at most one per worker thread (5 metadata workers plus the
// caller), never one per request; warm and hot make no metadata request.
#include "gmail/GmailProvider.hpp"
#include "storage/AESGCMCipher.hpp"
#include "support/FakeGmailServer.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace qp;

struct Figures {
    std::vector<double> seconds;
    std::size_t requests = 0;
    std::size_t metadata = 0;
    long connections = 0;
    std::uint64_t clientConnections = 0;
};

void report(const char* name, Figures f, int runs) {
    std::sort(f.seconds.begin(), f.seconds.end());
    std::printf("%-5s  median %7.1f ms  best %7.1f ms  requests %5.1f  metadata %5.1f  "
                "TLS connections %4.1f (client saw %4.1f)\n",
                name, f.seconds[f.seconds.size() / 2] * 1000, f.seconds.front() * 1000,
                double(f.requests) / runs, double(f.metadata) / runs, double(f.connections) / runs,
                double(f.clientConnections) / runs);
}

} // namespace

int main() {
    constexpr int runs = 7;
    test::FakeGmailServer server;
    server.addMessages(1000, {"INBOX"});
    const auto inbox = MailboxRef::system(Mailbox::inbox);
    const std::vector<std::uint8_t> key(32, 3);

    Figures cold;
    Figures warm;
    Figures hot;
    for (int run = 0; run < runs; ++run) {
        test::TempDir folder;
        auto cache = std::make_shared<MailCache>(folder.path() / "cache",
                                                 std::make_shared<AESGCMCipher>(key));
        const UUID accountID = UUID::random();
        auto tokens = server.tokenManager(accountID);
        const Account account(accountID, ProviderKind::google, "me@example.com", std::nullopt,
                              std::nullopt);

        auto measure = [&](Figures& figures, GmailProvider& gmail, const SecureHTTP& http,
                           bool refresh) {
            const auto before = server.requests().size();
            const auto metadataBefore = server.count("messages.get");
            const long connectionsBefore = server.tlsConnections();
            const auto clientBefore = http.stats().connections;
            const auto start = std::chrono::steady_clock::now();
            const auto page = gmail.listMessages(inbox, std::nullopt, 0, 100, refresh);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            if (page.messages.size() != 100) {
                std::fprintf(stderr, "expected 100 messages, got %zu\n", page.messages.size());
                std::exit(1);
            }
            figures.seconds.push_back(elapsed.count());
            figures.requests += server.requests().size() - before;
            figures.metadata += server.count("messages.get") - metadataBefore;
            figures.connections += server.tlsConnections() - connectionsBefore;
            figures.clientConnections += http.stats().connections - clientBefore;
        };

        auto providerFor = [&](const SecureHTTP& http) {
            GmailProvider::Options options;
            options.apiBase = server.apiBase();
            options.http = &http;
            return GmailProvider(account, tokens, cache, options);
        };
        {
            SecureHTTP http(server.caFile());
            auto gmail = providerFor(http);
            measure(cold, gmail, http, true);
        }
        {
            SecureHTTP http(server.caFile());
            auto gmail = providerFor(http);
            measure(warm, gmail, http, true);
            measure(hot, gmail, http, true);
        }
    }
    std::printf("First page of 100 of 1,000 messages, %d runs each, loopback TLS\n", runs);
    report("cold", cold, runs);
    report("warm", warm, runs);
    report("hot", hot, runs);
    return 0;
}
