/*
 * Shared helpers of the qp-corpus subcommands: a registry map that static Registration objects
 * fill before main looks a name up, a file collector, a whole-file reader and the summary
 * formatter. Each subcommand collects its files, reads them, times one or more passes and ends
 * with summaryLine.
 */
#include "corpus/CorpusCommand.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qp::corpus {

// A function-local static, so registrations made from other files' static initializers find the
// map already constructed whatever their order.
std::map<std::string, Command>& commands() {
    static std::map<std::string, Command> registry;
    return registry;
}

namespace {

std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // Casting to unsigned char keeps tolower defined for bytes above 127; ".EML" becomes ".eml".
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

} // namespace

std::vector<std::filesystem::path> collectFiles(const std::vector<std::string>& paths,
                                                const std::set<std::string>& extensions) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const auto& name : paths) {
        const fs::path path(name);
        std::error_code error;
        // Errors land in error instead of throwing; a path that is neither a folder nor a regular
        // file, or cannot be examined, adds nothing.
        if (fs::is_directory(path, error)) {
            for (const auto& entry : fs::recursive_directory_iterator(
                     path, fs::directory_options::skip_permission_denied, error)) {
                // The extension filter applies only to files found inside folders; a file named
                // directly is taken whatever its extension.
                if (entry.is_regular_file() && extensions.count(lowerExtension(entry.path()))) {
                    files.push_back(entry.path());
                }
            }
        } else if (fs::is_regular_file(path, error)) {
            files.push_back(path);
        }
    }
    // Sorting keeps the order stable between runs; nothing removes duplicates, so a file reached
    // twice is listed twice.
    std::sort(files.begin(), files.end());
    return files;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string summaryLine(const std::string& name, const std::string& unit, size_t count,
                        size_t bytes, const std::vector<std::chrono::duration<double>>& passes) {
    double total = 0;
    double best = 0;
    for (const auto& pass : passes) {
        total += pass.count();
        best = best == 0 ? pass.count() : std::min(best, pass.count());
    }
    // Per-pass figures are scaled by the pass count: 50 messages of 2 MB over 3 passes report 150
    // messages and 6,000,000 bytes.
    const double allCount = static_cast<double>(count) * static_cast<double>(passes.size());
    const double allBytes = static_cast<double>(bytes) * static_cast<double>(passes.size());
    // A zero time gives a rate of 0 instead of a division by zero; with no passes every figure
    // prints as 0.
    auto per = [](double amount, double seconds) {
        return seconds > 0 ? amount / seconds : 0.0;
    };
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "%s: %.0f %s, %.0f bytes, %.3f s, %.1f MB/s, %.0f %s/s; best pass %.4f s, "
                  "%.1f MB/s, %.0f %s/s",
                  name.c_str(), allCount, unit.c_str(), allBytes, total, per(allBytes / 1e6, total),
                  per(allCount, total), unit.c_str(), best,
                  per(static_cast<double>(bytes) / 1e6, best),
                  per(static_cast<double>(count), best), unit.c_str());
    return buffer;
}

} // namespace qp::corpus
