#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <sys/types.h>

namespace qp::test {

// A test peer: a script of tests/peers run by Debian's /usr/bin/python3 with
// one configuration file, talking to the test over its standard input and
// output. It is killed when the test program dies.
struct PythonPeer {
    pid_t pid = -1;
    int toChild = -1;   // the script's standard input
    int fromChild = -1; // the script's standard output
};

// Writes CONFIG as DIR/config.json for a peer, and returns that path. Throws
// std::runtime_error, naming WHAT, when it cannot be written.
std::filesystem::path writePeerConfig(const std::filesystem::path& dir,
                                      const nlohmann::json& config, const char* what);

// Starts tests/peers/SCRIPT with CONFIG as its one argument. Throws
// std::runtime_error, naming WHAT, when it cannot be started.
PythonPeer startPythonPeer(const char* script, const std::filesystem::path& config,
                           const char* what);

// Closes the script's input, ends it and waits for it; safe to call twice.
// The caller closes fromChild once it has read what it wants.
void endPythonPeer(PythonPeer& peer);

// The next line the script wrote on FD (without its newline), waiting for it;
// what follows it stays in PENDING. None once the output has ended.
std::optional<std::string> readPeerLine(int fd, std::string& pending);

// Hands each JSON object the script writes on FD (one a line) to HANDLE,
// until its output ends; other lines are passed over.
void readPeerEvents(int fd, const std::function<void(const nlohmann::json&)>& handle);

} // namespace qp::test
