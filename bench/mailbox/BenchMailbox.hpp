#pragma once

// Filling a benchmark's Dovecot INBOX with generated mail, written straight
// into its Maildir (owned like the folder), which Dovecot indexes on the next
// access: appending tens of thousands of messages over IMAP would take minutes.

#include "support/DovecotServer.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qp::bench {

// Writes messages 1 to count (message(i), with the Maildir flags flags(i))
// into INBOX and returns how many bytes they took.
inline std::uint64_t writeInbox(const test::DovecotServer& server, int count,
                                const std::function<std::string(int)>& message,
                                const std::function<std::string(int)>& flags) {
    namespace fs = std::filesystem;
    server.doveadm({"mailbox", "status", "-u", server.user(), "messages", "INBOX"});
    std::string path = server.doveadm({"mailbox", "path", "-u", server.user(), "INBOX"});
    while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) {
        path.pop_back();
    }
    struct stat owner {};
    if (path.empty() || ::stat(path.c_str(), &owner) != 0) {
        throw std::runtime_error("no INBOX folder: " + path);
    }
    const fs::path folder = fs::path(path) / "cur";
    fs::create_directories(folder);
    (void)::chown(folder.c_str(), owner.st_uid, owner.st_gid);
    std::uint64_t bytes = 0;
    for (int i = 1; i <= count; ++i) {
        const auto file = folder / ("1765000000.M" + std::to_string(i) + "P1.bench:2," + flags(i));
        const std::string text = message(i);
        bytes += text.size();
        std::ofstream(file, std::ios::binary) << text;
        (void)::chown(file.c_str(), owner.st_uid, owner.st_gid);
    }
    return bytes;
}

} // namespace qp::bench
