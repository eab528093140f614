// The first page (100 messages) of a Dovecot INBOX holding 100,000 messages:
//
//   minimal   a plain client on the protocol layer: sign-in, SELECT, UID
//             SEARCH ALL, one UID FETCH of the page's five header fields
//   cold      a new provider with an empty cache
//   warm      a new provider whose cache holds the snapshot of an earlier one
//             (no header is fetched again), and the same provider's next load
//
// Each is run several times on new connections; the median time and the round
// trips are printed, with the process's peak memory. Target: cold within 1.2x
// of minimal, warm without header FETCH, peak memory under 200 MB.
//
// usage: qp-bench-imap [MESSAGES] [RUNS]   (defaults 100000 and 5)
#include "imap/IMAPClient.hpp"
#include "imapprovider/IMAPProvider.hpp"
#include "net/MailTransports.hpp"
#include "net/RecordingTransport.hpp"
#include "storage/AESGCMCipher.hpp"
#include "support/DovecotServer.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace qp;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t pageSize = 100;

struct Figure {
    double seconds = 0;
    std::uint64_t roundTrips = 0;
    std::uint64_t headerFetches = 0;
};

struct Recorder {
    std::vector<std::shared_ptr<RecordingTransport>> connections;
    MailTransportFactory wrap(const MailTransportFactory& inner) {
        connections.clear();
        return RecordingTransport::wrap(
            inner,
            [this](const std::shared_ptr<RecordingTransport>& t) { connections.push_back(t); });
    }
    Figure figure(double seconds) const {
        Figure f{seconds, 0, 0};
        for (const auto& connection : connections) {
            f.roundTrips += connection->roundTrips();
            for (const auto& write : connection->writes()) {
                f.headerFetches += write.find("BODY.PEEK[HEADER.FIELDS") != std::string::npos;
            }
        }
        return f;
    }
};

std::string message(int index) {
    char date[64];
    std::snprintf(date, sizeof date, "Mon, %d Nov 2026 %02d:%02d:%02d +0000",
                  1 + index / 86400 % 28, index / 3600 % 24, index / 60 % 60, index % 60);
    return "From: Sender " + std::to_string(index % 97) + " <sender" + std::to_string(index % 97) +
           "@example.test>\r\nTo: Alice <alice@example.test>\r\nSubject: Message number " +
           std::to_string(index) + "\r\nDate: " + date + "\r\nMessage-ID: <b" +
           std::to_string(index) +
           "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; "
           "charset=utf-8\r\n\r\nA short body for message " +
           std::to_string(index) + ".\r\n";
}

// Writes the messages straight into INBOX's Maildir (owned like the folder),
// which Dovecot indexes on the next access; appending 100,000 messages over
// IMAP would take many minutes.
void fill(const test::DovecotServer& server, int count) {
    // Opening the mailbox makes its folder.
    server.doveadm({"mailbox", "status", "-u", server.user(), "messages", "INBOX"});
    std::string path = server.doveadm({"mailbox", "path", "-u", server.user(), "INBOX"});
    while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) {
        path.pop_back();
    }
    const std::filesystem::path folder = std::filesystem::path(path) / "cur";
    struct stat owner {};
    if (path.empty() || ::stat(path.c_str(), &owner) != 0) {
        throw std::runtime_error("no INBOX folder: " + path);
    }
    std::filesystem::create_directories(folder);
    ::chown(folder.c_str(), owner.st_uid, owner.st_gid);
    for (int i = 1; i <= count; ++i) {
        const auto file = folder / ("1765000000.M" + std::to_string(i) + "P1.bench:2,");
        {
            std::ofstream out(file, std::ios::binary);
            out << message(i);
        }
        ::chown(file.c_str(), owner.st_uid, owner.st_gid);
    }
}

Figure minimal(const ServerSettings& settings, const MailAuth& auth,
               const MailTransportFactory& factory) {
    Recorder recorder;
    const auto recorded = recorder.wrap(factory);
    const auto start = Clock::now();
    auto client = IMAPClient::connect(settings, auth, recorded);
    client->select("INBOX");
    auto uids = client->search({IMAPArg::text("ALL")});
    std::sort(uids.begin(), uids.end(), std::greater<>());
    uids.resize(std::min<std::size_t>(uids.size(), pageSize));
    const auto fetched = client->fetch(uids, "FLAGS INTERNALDATE RFC822.SIZE "
                                             "BODY.PEEK[HEADER.FIELDS (DATE FROM TO SUBJECT "
                                             "CONTENT-TYPE)]");
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (fetched.size() != uids.size()) {
        std::fprintf(stderr, "minimal: %zu of %zu fetched\n", fetched.size(), uids.size());
    }
    client->close();
    return recorder.figure(elapsed.count());
}

Figure providerPage(IMAPProvider& provider, Recorder& recorder, bool refresh) {
    const auto start = Clock::now();
    const auto page = provider.listMessages(MailboxRef::system(Mailbox::inbox), std::nullopt, 0,
                                            pageSize, refresh);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (page.messages.size() != static_cast<std::size_t>(pageSize)) {
        std::fprintf(stderr, "provider: %zu messages\n", page.messages.size());
    }
    return recorder.figure(elapsed.count());
}

Figure median(std::vector<Figure> figures) {
    std::sort(figures.begin(), figures.end(),
              [](const Figure& a, const Figure& b) { return a.seconds < b.seconds; });
    return figures[figures.size() / 2];
}

double fastest(const std::vector<Figure>& figures) {
    double best = figures.front().seconds;
    for (const auto& f : figures) {
        best = std::min(best, f.seconds);
    }
    return best;
}

void print(const char* name, const std::vector<Figure>& runs, const std::vector<Figure>& baseRuns) {
    const Figure f = median(runs);
    const Figure base = median(baseRuns);
    std::printf("%-34s %8.1f ms %5.2fx  (fastest %6.1f ms %5.2fx)  %2llu round trips  %llu header "
                "FETCH\n",
                name, f.seconds * 1000, f.seconds / base.seconds, fastest(runs) * 1000,
                fastest(runs) / fastest(baseRuns), static_cast<unsigned long long>(f.roundTrips),
                static_cast<unsigned long long>(f.headerFetches));
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    const test::TestCertificates certificates;
    const test::DovecotServer server(certificates);
    ServerSettings settings;
    settings.username = server.user();
    settings.imapHost = "127.0.0.1";
    settings.imapPort = server.tlsPort();
    settings.imapSecurity = ConnectionSecurity::tls;
    const MailAuth auth = MailAuth::password(server.password());
    const MailTransportFactory factory =
        MailTransports::trusting(certificates.caCertificate().string());

    const auto filling = Clock::now();
    fill(server, count);
    const std::chrono::duration<double> filled = Clock::now() - filling;
    std::printf("INBOX filled with %d messages in %.1f s\n", count, filled.count());
    // One untimed pass so Dovecot's indexes and caches are as warm for the
    // plain client as for the provider.
    minimal(settings, auth, factory);

    const Account account(UUID::random(), ProviderKind::imap, server.user(), std::nullopt,
                          settings);
    const auto cipher = std::make_shared<AESGCMCipher>(std::vector<std::uint8_t>(32, 1));
    std::vector<Figure> minimalRuns, coldRuns, restartRuns, nextRuns;
    for (int run = 0; run < runs; ++run) {
        minimalRuns.push_back(minimal(settings, auth, factory));

        const test::TempDir folder;
        auto cache = std::make_shared<MailCache>(folder.path() / "cache", cipher);
        Recorder recorder;
        {
            IMAPProvider cold(account, auth, cache, recorder.wrap(factory));
            coldRuns.push_back(providerPage(cold, recorder, false));
            nextRuns.push_back(providerPage(cold, recorder, true));
            const Figure total = recorder.figure(0);
            nextRuns.back().roundTrips = total.roundTrips - coldRuns.back().roundTrips;
            nextRuns.back().headerFetches = total.headerFetches - coldRuns.back().headerFetches;
        }
        IMAPProvider restarted(account, auth, cache, recorder.wrap(factory));
        restartRuns.push_back(providerPage(restarted, recorder, false));
        // Measured again after the provider, so neither side always goes first.
        minimalRuns.push_back(minimal(settings, auth, factory));
    }
    std::printf("first page of %lld, median of %d runs (sign-in included):\n",
                static_cast<long long>(pageSize), runs);
    print("minimal exchange (plain client)", minimalRuns, minimalRuns);
    print("provider, cold (no snapshot)", coldRuns, minimalRuns);
    print("provider, warm (snapshot, new)", restartRuns, minimalRuns);
    print("provider, warm (same, refresh)", nextRuns, minimalRuns);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory of the process: %.1f MB\n",
                static_cast<double>(usage.ru_maxrss) / 1024);
    return 0;
}
