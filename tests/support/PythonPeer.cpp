/*
 * Starts a Python script as a child process wired to two pipes, writes its JSON configuration, and
 * reads its newline-delimited JSON output back. startPythonPeer returns a PythonPeer holding the
 * child's pid and the parent's pipe ends. readPeerLine keeps partial reads in a string the caller
 * owns, so readPeerEvents can hand on complete lines only. endPythonPeer closes the child's input,
 * sends SIGTERM and reaps the child, and leaves fromChild for the caller to close once its reader
 * has finished.
 */
#include "support/PythonPeer.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qp::test {

namespace {

// Debian's interpreter, where python3-aiosmtpd is installed.
constexpr const char* python = "/usr/bin/python3";

} // namespace

std::filesystem::path writePeerConfig(const std::filesystem::path& dir,
                                      const nlohmann::json& config, const char* what) {
    const auto path = dir / "config.json";
    std::ofstream out(path);
    out << config.dump();
    // The stream state is checked only after the dump, so a failure to open the file and a failure
    // to write it both reach the throw.
    if (!out) {
        throw std::runtime_error(std::string(what) + ": cannot write its configuration");
    }
    return path;
}

PythonPeer startPythonPeer(const char* script, const std::filesystem::path& config,
                           const char* what) {
    int input[2];
    int output[2];
    // O_CLOEXEC keeps these pipe ends out of any program this process starts; the copies dup2
    // makes onto 0 and 1 in the child do not carry the flag, so only those survive execv.
    if (pipe2(input, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string(what) + ": pipe failed");
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        // The first pipe is closed here so a failure of the second leaks no descriptors.
        close(input[0]);
        close(input[1]);
        throw std::runtime_error(std::string(what) + ": pipe failed");
    }
    // Everything the child needs is made before fork: after it only
    // async-signal-safe calls are allowed.
    std::string program = python;
    std::string scriptFile = (std::filesystem::path(QP_PEERS_DIR) / script).string();
    std::string configFile = config.string();
    // -B: no byte code is written beside the scripts in the source tree.
    std::string noByteCode = "-B";
    // execv takes non-const char pointers, so the arguments live in local strings whose data()
    // stays valid across fork in the child's copy of memory.
    char* argv[] = {program.data(), noByteCode.data(), scriptFile.data(), configFile.data(),
                    nullptr};
    // The pid is taken before fork so the child can compare it with getppid(): if the parent died
    // before prctl ran, the death signal would never come, so the child exits at once instead.
    const pid_t parent = getpid();

    PythonPeer peer;
    peer.pid = fork();
    if (peer.pid < 0) {
        for (const int fd : {input[0], input[1], output[0], output[1]}) {
            close(fd);
        }
        throw std::runtime_error(std::string(what) + ": fork failed");
    }
    if (peer.pid == 0) {
        // The peer must not outlive a test program that crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(1);
        }
        // stdin now reads from the test's input pipe and stdout writes to its output pipe; stderr
        // stays shared with the test.
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        execv(python, argv);
        // Exit status 127 marks that execv itself failed.
        _exit(127);
    }
    // The parent closes the ends it does not use, so that a read of fromChild sees end of file
    // once the child exits.
    close(input[0]);
    close(output[1]);
    peer.toChild = input[1];
    peer.fromChild = output[0];
    return peer;
}

void endPythonPeer(PythonPeer& peer) {
    if (peer.toChild >= 0) {
        close(peer.toChild);
        peer.toChild = -1;
    }
    if (peer.pid > 0) {
        kill(peer.pid, SIGTERM);
        int status = 0;
        // waitpid is retried only on EINTR; any other error ends the loop and the pid is forgotten
        // anyway.
        while (waitpid(peer.pid, &status, 0) < 0 && errno == EINTR) {
        }
        peer.pid = -1;
    }
}

std::optional<std::string> readPeerLine(int fd, std::string& pending) {
    char chunk[65536];
    for (;;) {
        // Lines already buffered in pending are returned before any new read.
        if (const auto end = pending.find('\n'); end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return line;
        }
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero is end of file and a negative count other than EINTR is an error; both end the
        // reading, and text without a final newline stays in pending.
        if (got <= 0) {
            return std::nullopt;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
    }
}

void readPeerEvents(int fd, const std::function<void(const nlohmann::json&)>& handle) {
    std::string pending;
    while (const auto line = readPeerLine(fd, pending)) {
        // With exceptions off, a line that is not JSON parses to a discarded value, which
        // is_object rejects, so stray output does not stop the reader.
        const auto event = nlohmann::json::parse(*line, nullptr, false);
        if (event.is_object()) {
            handle(event);
        }
    }
}

} // namespace qp::test
