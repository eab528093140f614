#pragma once

#include <filesystem>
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

// Starts tests/peers/SCRIPT with CONFIG as its one argument. Throws
// std::runtime_error, naming WHAT, when it cannot be started.
PythonPeer startPythonPeer(const char* script, const std::filesystem::path& config,
                           const char* what);

// Closes the script's input, ends it and waits for it; safe to call twice.
// The caller closes fromChild once it has read what it wants.
void endPythonPeer(PythonPeer& peer);

} // namespace qp::test
