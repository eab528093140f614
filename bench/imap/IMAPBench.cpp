// Pages of Dovecot INBOXes timed as whole processes, interleaved round by
// round, each beside the same page read by an independent floor:
//
//   first page  the newest 100 of an INBOX of MESSAGES realistic messages
//               (several KB each, with the header sets real mail carries)
//   last page   the oldest page of that INBOX (the End key)
//   sparse      the first page of an INBOX that kept 1 % of SPARSE UIDs
//
// and for each:
//
//   floor     qp-imap-floor: an independent client on raw OpenSSL sockets
//             doing only TLS, LOGIN, SELECT, one UID search and one UID FETCH
//             of the page (FLAGS, INTERNALDATE, RFC822.SIZE and the five
//             header fields), reading every answer in full
//   cold      qp-probe imap list INBOX --size 100 --page N, empty cache
//   warm      the same with a copy of a cache folder that a first-page run
//             filled (what the app holds after page 1)
//
// Printed: the median and fastest wall time of each, its ratio to the floor,
// the round trips and header fetches each made, and the peak memory of each
// process. Targets: cold within 1.2x of the floor; warm fetches no header it
// has, and never costs more round trips or memory than cold.
//
// usage: qp-bench-imap [MESSAGES] [ROUNDS] [SPARSE]
//        (defaults 100000, 30 and 50000)
#include "mailbox/BenchMailbox.hpp"
#include "support/DovecotServer.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int pageSize = 100;

// Deterministic filler text, so every run fills the same mailbox.
std::string words(unsigned seed, std::size_t bytes) {
    static const char* const vocabulary[] = {
        "the",      "quarterly", "report",  "meeting", "attached", "please", "review",
        "schedule", "project",   "update",  "thanks",  "regards",  "budget", "customer",
        "release",  "deadline",  "team",    "notes",   "draft",    "agenda", "follow",
        "question", "answer",    "details", "invoice", "shipping", "order",  "account"};
    std::string out;
    out.reserve(bytes + 16);
    unsigned state = seed * 2654435761u + 1;
    std::size_t column = 0;
    while (out.size() < bytes) {
        state = state * 1103515245u + 12345u;
        const char* word = vocabulary[(state >> 16) % std::size(vocabulary)];
        out += word;
        column += std::strlen(word) + 1;
        if (column > 68) {
            out += "\r\n";
            column = 0;
        } else {
            out += ' ';
        }
    }
    return out + "\r\n";
}

std::string base64ish(unsigned seed, std::size_t length) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned state = seed + 7;
    for (std::size_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        out += alphabet[(state >> 20) % 64];
    }
    return out;
}

// A message as mail arrives today: relays, authentication results, a DKIM
// signature, list headers, and a multipart/alternative body of a few KB.
std::string message(int index) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const int minute = index; // one message a minute, oldest first
    char date[64];
    std::snprintf(date, sizeof date, "%s, %d Nov 2026 %02d:%02d:%02d +0000",
                  days[(minute / 1440) % 7], 1 + minute / 1440 % 28, minute / 60 % 24, minute % 60,
                  index % 60);
    const std::string n = std::to_string(index);
    const std::string sender = "sender" + std::to_string(index % 97);
    const std::string boundary = "b1_" + base64ish(index, 24);
    const std::string subject = index % 5 == 0
                                    ? "=?UTF-8?Q?R=C3=A9sum=C3=A9_of_the_week_" + n + "?="
                                    : "Quarterly update on the project, part " + n;
    std::string m;
    m += "Return-Path: <" + sender + "@mail.example.net>\r\n";
    m += "Delivered-To: alice@example.test\r\n";
    m += "Received: from mx1.example.test (mx1.example.test [192.0.2.10])\r\n"
         "\tby mail.example.test with ESMTPS id " +
         base64ish(index, 12) + "\r\n\tfor <alice@example.test>; " + date + "\r\n";
    m += "Received: from out.example.net (out.example.net [198.51.100.7])\r\n"
         "\tby mx1.example.test with ESMTPS id " +
         base64ish(index + 1, 12) + "\r\n\t(version=TLS1_3 cipher=TLS_AES_256_GCM_SHA384);\r\n\t" +
         date + "\r\n";
    m += "Authentication-Results: mx1.example.test; dkim=pass header.d=example.net;\r\n"
         "\tspf=pass smtp.mailfrom=example.net; dmarc=pass header.from=example.net\r\n";
    m += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.net; s=s1;\r\n"
         "\th=from:to:subject:date:message-id:mime-version; bh=" +
         base64ish(index + 2, 44) + ";\r\n\tb=" + base64ish(index + 3, 72) + "\r\n\t" +
         base64ish(index + 4, 72) + "\r\n\t" + base64ish(index + 5, 72) + "\r\n";
    m += "From: \"Sender " + std::to_string(index % 97) + "\" <" + sender + "@example.net>\r\n";
    m += "To: Alice <alice@example.test>\r\n";
    if (index % 3 == 0) {
        m += "Cc: Bob <bob@example.test>, Carol <carol@example.test>\r\n";
    }
    m += "Subject: " + subject + "\r\n";
    m += "Date: " + std::string(date) + "\r\n";
    m += "Message-ID: <" + base64ish(index + 6, 20) + "." + n + "@example.net>\r\n";
    m += "List-Unsubscribe: <https://example.net/unsubscribe/" + base64ish(index + 7, 32) + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    m += words(index, 2200);
    m += "--" + boundary + "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
    m += "<html><body><div style=\"font-family: sans-serif\"><p>\r\n" + words(index + 9, 4200) +
         "</p></div></body></html>\r\n";
    m += "--" + boundary + "--\r\n";
    return m;
}

// Writes the messages straight into INBOX's Maildir (owned like the folder),
// which Dovecot indexes on the next access; appending 100,000 messages over
// IMAP would take many minutes.
void fill(const qp::test::DovecotServer& server, int count, int keepEvery = 1) {
    // A quarter of them unread.
    const std::uint64_t bytes = qp::bench::writeInbox(
        server, count, message, [](int i) { return std::string(i % 4 == 0 ? "" : "S"); });
    std::printf("INBOX: %d messages, %.0f MB, %.1f KB each on average\n", count,
                static_cast<double>(bytes) / 1e6, static_cast<double>(bytes) / count / 1e3);
    if (keepEvery <= 1) {
        return;
    }
    // Indexed now (UIDs 1 to count), then all but every keepEvery-th UID
    // removed: the gaps a mailbox gets from years of deleting.
    server.doveadm({"mailbox", "status", "-u", server.user(), "messages", "INBOX"});
    std::string set;
    for (int first = 1; first <= count; first += keepEvery) {
        const int last = std::min(count, first + keepEvery - 2);
        if (last >= first) {
            set += (set.empty() ? "" : ",") + std::to_string(first) + ":" + std::to_string(last);
        }
    }
    server.doveadm({"expunge", "-u", server.user(), "mailbox", "INBOX", "uid", set});
    std::printf(
        "INBOX: kept every %dth UID: %s\n", keepEvery,
        server.doveadm({"mailbox", "status", "-u", server.user(), "messages uidnext", "INBOX"})
            .c_str());
}

struct Run {
    double seconds = 0;
    long peakKB = 0;
    std::string output;
};

Run spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    Run run;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakKB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(arguments[0] + " failed:\n" + run.output);
    }
    return run;
}

// The first number before `label` in the run's last line ("7 round trips").
long figure(const std::string& output, const std::string& label) {
    const std::regex pattern("(\\d+) " + label);
    std::smatch match;
    return std::regex_search(output, match, pattern) ? std::stol(match[1]) : -1;
}

struct Series {
    const char* name;
    std::vector<Run> runs;
    double median() const {
        std::vector<double> s;
        for (const auto& r : runs) {
            s.push_back(r.seconds);
        }
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
    double fastest() const {
        double best = runs.front().seconds;
        for (const auto& r : runs) {
            best = std::min(best, r.seconds);
        }
        return best;
    }
    long peakKB() const {
        long peak = 0;
        for (const auto& r : runs) {
            peak = std::max(peak, r.peakKB);
        }
        return peak;
    }
};

void print(const Series& series, const Series& floor) {
    const std::string& last = series.runs.back().output;
    std::printf("%-6s %8.1f ms %5.2fx   fastest %7.1f ms %5.2fx   %2ld round trips   %ld header "
                "fetches   peak %5.1f MB\n",
                series.name, series.median() * 1000, series.median() / floor.median(),
                series.fastest() * 1000, series.fastest() / floor.fastest(),
                figure(last, "round trips"), figure(last, "header fetches"),
                static_cast<double>(series.peakKB()) / 1024);
}

// One page of one server, cold and warm, beside the floor.
struct Scenario {
    const char* title;
    const qp::test::DovecotServer* server;
    int page = 1;
    long offset = 0;
};

void measure(const Scenario& scenario, const qp::test::TestCertificates& certificates,
             const fs::path& passwordFile, const fs::path& folder, int rounds) {
    const auto& server = *scenario.server;
    const std::string port = std::to_string(server.tlsPort());
    const std::string ca = certificates.caCertificate().string();
    const std::vector<std::string> floorCommand = {QP_IMAP_FLOOR,
                                                   "127.0.0.1",
                                                   port,
                                                   ca,
                                                   server.user(),
                                                   passwordFile.string(),
                                                   "INBOX",
                                                   std::to_string(pageSize),
                                                   std::to_string(scenario.offset)};
    const auto probeCommand = [&](const fs::path& cache, int page) {
        return std::vector<std::string>{QP_PROBE,
                                        "imap",
                                        "--host",
                                        "127.0.0.1",
                                        "--port",
                                        port,
                                        "--security",
                                        "tls",
                                        "--user",
                                        server.user(),
                                        "--password-file",
                                        passwordFile.string(),
                                        "--ca",
                                        ca,
                                        "--cache",
                                        cache.string(),
                                        "list",
                                        "INBOX",
                                        "--size",
                                        std::to_string(pageSize),
                                        "--page",
                                        std::to_string(page)};
    };

    // Untimed: Dovecot's indexes and caches are as warm for every side, and
    // the primed folder holds a first page.
    spawn(floorCommand);
    const fs::path primed = folder / (std::string("primed-") + port);
    fs::remove_all(primed);
    spawn(probeCommand(primed, 1));

    Series floor{"floor", {}}, cold{"cold", {}}, warm{"warm", {}};
    for (int round = 0; round < rounds; ++round) {
        // Each side goes first in turn.
        const std::function<void()> sides[] = {
            [&] { floor.runs.push_back(spawn(floorCommand)); },
            [&] {
                const fs::path empty = folder / ("cold" + std::to_string(round));
                cold.runs.push_back(spawn(probeCommand(empty, scenario.page)));
                fs::remove_all(empty);
            },
            [&] {
                // A copy, so every round starts from what page 1 left.
                const fs::path copy = folder / ("warm" + std::to_string(round));
                fs::copy(primed, copy, fs::copy_options::recursive);
                warm.runs.push_back(spawn(probeCommand(copy, scenario.page)));
                fs::remove_all(copy);
            },
        };
        for (int i = 0; i < 3; ++i) {
            sides[(round + i) % 3]();
        }
    }
    std::printf("\n%s (page %d, %d a page), whole processes, median of %d interleaved rounds:\n",
                scenario.title, scenario.page, pageSize, rounds);
    print(floor, floor);
    print(cold, floor);
    print(warm, floor);
    std::printf("%s", floor.runs.back().output.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 30);
    const int sparseCount = argc > 3 ? std::atoi(argv[3]) : 50'000;
    const qp::test::TestCertificates certificates;
    const qp::test::DovecotServer dense(certificates);
    const qp::test::DovecotServer sparse(certificates);
    const qp::test::TempDir folder;
    const fs::path passwordFile = folder.path() / "password";
    std::ofstream(passwordFile) << dense.password();

    const auto filling = Clock::now();
    fill(dense, count);
    fill(sparse, sparseCount, 100);
    std::printf("filled in %.1f s\n",
                std::chrono::duration<double>(Clock::now() - filling).count());

    const int lastPage = std::max(1, (count + pageSize - 1) / pageSize);
    measure({"first page", &dense, 1, 0}, certificates, passwordFile, folder.path(), rounds);
    measure({"last page", &dense, lastPage, static_cast<long>(lastPage - 1) * pageSize},
            certificates, passwordFile, folder.path(), rounds);
    measure({"sparse, first page", &sparse, 1, 0}, certificates, passwordFile, folder.path(),
            rounds);
    return 0;
}
