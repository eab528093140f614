#include "support/HostileMailServer.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qp::test {

namespace {

constexpr const char* python = "/usr/bin/python3";

std::filesystem::path scriptPath() {
    return std::filesystem::path(QP_PEERS_DIR) / "hostile_mail_server.py";
}

// Bytes as the script's Latin-1 text.
std::string latin1(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80) {
            text += byte;
        } else {
            text += static_cast<char>(0xC0 | (value >> 6));
            text += static_cast<char>(0x80 | (value & 0x3F));
        }
    }
    return text;
}

} // namespace

HostileMailServer::HostileMailServer(const TestCertificates& certificates,
                                     const std::vector<Step>& steps) {
    nlohmann::json script = nlohmann::json::array();
    for (const auto& step : steps) {
        switch (step.kind) {
        case Step::Kind::send:
            script.push_back({{"send", latin1(step.text)}});
            break;
        case Step::Kind::receive:
            script.push_back({{"receive", step.count}});
            break;
        case Step::Kind::flood:
            script.push_back({{"flood", latin1(step.text)}, {"bytes", step.count}});
            break;
        case Step::Kind::trickle:
            script.push_back({{"trickle", latin1(step.text)}, {"every", step.every}});
            break;
        }
    }
    const auto configPath = dir_.path() / "config.json";
    {
        std::ofstream out(configPath);
        out << nlohmann::json{{"certificate", certificates.server().certificate.string()},
                              {"key", certificates.server().key.string()},
                              {"steps", script}}
                   .dump();
        if (!out) {
            throw std::runtime_error("hostile mail server: cannot write its configuration");
        }
    }

    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("hostile mail server: pipe failed");
    }
    std::string program = python;
    std::string scriptFile = scriptPath().string();
    std::string config = configPath.string();
    char* argv[] = {program.data(), scriptFile.data(), config.data(), nullptr};
    const pid_t parent = getpid();
    child_ = fork();
    if (child_ < 0) {
        throw std::runtime_error("hostile mail server: fork failed");
    }
    if (child_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(1);
        }
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        execv(python, argv);
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    toChild_ = input[1];
    fromChild_ = output[0];
    const auto ready = nlohmann::json::parse(readLine(), nullptr, false);
    if (!ready.is_object() || !ready.contains("port")) {
        throw std::runtime_error("hostile mail server did not start");
    }
    port_ = ready["port"].get<int>();
}

HostileMailServer::~HostileMailServer() {
    close(toChild_);
    kill(child_, SIGTERM);
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    close(fromChild_);
}

std::string HostileMailServer::readLine() {
    char chunk[4096];
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const ssize_t got = read(fromChild_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return {};
        }
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::vector<std::string> HostileMailServer::received() {
    const auto report = nlohmann::json::parse(readLine(), nullptr, false);
    std::vector<std::string> lines;
    if (report.is_object() && report.contains("received")) {
        for (const auto& line : report["received"]) {
            lines.push_back(line.get<std::string>());
        }
    }
    return lines;
}

} // namespace qp::test
