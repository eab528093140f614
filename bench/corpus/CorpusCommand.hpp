#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qp::corpus {

// A subcommand of qp-corpus: gets the arguments after its name, returns the exit status.
using Command = std::function<int(const std::vector<std::string>& args)>;

// Registers a subcommand; used by a static Registration in each command's file.
std::map<std::string, Command>& commands();

struct Registration {
    Registration(const std::string& name, Command command) {
        commands().emplace(name, std::move(command));
    }
};

// Every regular file named by `paths`, or found under the folders among them,
// whose extension (lower-cased, with the dot) is in `extensions`; sorted.
std::vector<std::filesystem::path> collectFiles(const std::vector<std::string>& paths,
                                                const std::set<std::string>& extensions);

std::string readFile(const std::filesystem::path& path);

// "<name>: N <unit>, B bytes, T s, X MB/s, Y <unit>/s; best pass T s, X MB/s,
// Y <unit>/s": totals over all passes, then the fastest single pass (a noisy
// machine makes totals swing). `count` and `bytes` are those of one pass.
std::string summaryLine(const std::string& name, const std::string& unit, size_t count,
                        size_t bytes, const std::vector<std::chrono::duration<double>>& passes);

} // namespace qp::corpus
