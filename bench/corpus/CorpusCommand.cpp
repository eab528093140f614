#include "corpus/CorpusCommand.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qp::corpus {

std::map<std::string, Command>& commands() {
    static std::map<std::string, Command> registry;
    return registry;
}

namespace {

std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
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
        if (fs::is_directory(path, error)) {
            for (const auto& entry : fs::recursive_directory_iterator(
                     path, fs::directory_options::skip_permission_denied, error)) {
                if (entry.is_regular_file() && extensions.count(lowerExtension(entry.path()))) {
                    files.push_back(entry.path());
                }
            }
        } else if (fs::is_regular_file(path, error)) {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string summaryLine(const std::string& name, const std::string& unit, size_t count,
                        size_t bytes, std::chrono::duration<double> elapsed) {
    const double seconds = elapsed.count();
    const double rate = seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s: %zu %s, %zu bytes, %.3f s, %.1f MB/s", name.c_str(),
                  count, unit.c_str(), bytes, seconds, rate);
    return buffer;
}

} // namespace qp::corpus
