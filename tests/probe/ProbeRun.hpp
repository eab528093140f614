#pragma once

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace qp::test {

// One run of qp-probe as a user runs it: its exit status and its standard
// output, whole and in lines.
struct ProbeRun {
    int status = -1;
    std::vector<std::string> lines;
    std::string output;
};

// Paths and texts come from the tests themselves; quoted for the shell all the same.
inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs the probe with the given arguments (already quoted where needed).
inline ProbeRun runProbe(const std::string& arguments) {
    const std::string line = std::string(QP_PROBE) + " " + arguments;
    ProbeRun run;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        run.output.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(run.output);
    for (std::string l; std::getline(lines, l);) {
        run.lines.push_back(l);
    }
    return run;
}

} // namespace qp::test
