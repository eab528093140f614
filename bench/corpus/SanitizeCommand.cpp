// qp-corpus sanitize [--dump DIR] [--remote] [--repeat K] PATH...
// Sanitizes every .html/.htm file, and the HTML body of every message file
// (.eml), named or found under the folders, as the reader does: indirect
// links, the message's Content-ID images inline, remote images off unless
// --remote. With --dump, writes each document to DIR/<base name>.html and
// prints one JSON object per input. The last line is always the summary; its
// time covers sanitizing only, K times over all inputs.
#include "corpus/CorpusCommand.hpp"
#include "html/HTMLSanitizer.hpp"
#include "mime/MIMEParser.hpp"
#include "util/Json.hpp"

#include <fstream>
#include <iostream>

namespace qp::corpus {
namespace {

struct Input {
    std::filesystem::path file;
    std::string html;
    SanitizerOptions options;
};

std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext;
}

std::optional<Input> load(const std::filesystem::path& file, bool remote) {
    Input input{file, {}, {.allowRemoteImages = remote, .inlineImages = {}, .indirectLinks = true}};
    std::string content = readFile(file);
    if (lowerExtension(file) != ".eml") {
        input.html = std::move(content);
        return input;
    }
    ParsedMessage message = MIMEParser::parse(content);
    if (!message.htmlBody) {
        return std::nullopt;
    }
    input.html = std::move(*message.htmlBody);
    for (auto& attachment : message.attachments) {
        if (attachment.contentID) {
            input.options.inlineImages[*attachment.contentID] = {attachment.mimeType,
                                                                 std::move(attachment.data)};
        }
    }
    return input;
}

int run(const std::vector<std::string>& args) {
    std::optional<std::filesystem::path> dumpDir;
    bool remote = false;
    long repeat = 1;
    std::vector<std::string> paths;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--dump" && i + 1 < args.size()) {
            dumpDir = args[++i];
        } else if (args[i] == "--remote") {
            remote = true;
        } else if (args[i] == "--repeat" && i + 1 < args.size()) {
            repeat = std::max(1L, std::strtol(args[++i].c_str(), nullptr, 10));
        } else {
            paths.push_back(args[i]);
        }
    }
    if (paths.empty()) {
        std::cerr << "usage: qp-corpus sanitize [--dump DIR] [--remote] [--repeat K] PATH...\n";
        return 2;
    }
    std::vector<Input> inputs;
    size_t bytes = 0;
    for (const auto& file : collectFiles(paths, {".html", ".htm", ".eml"})) {
        if (auto input = load(file, remote)) {
            bytes += input->html.size();
            inputs.push_back(std::move(*input));
        }
    }
    if (dumpDir) {
        std::error_code error;
        std::filesystem::create_directories(*dumpDir, error);
    }

    std::vector<std::chrono::duration<double>> passes;
    for (long round = 0; round < repeat; ++round) {
        std::chrono::duration<double> elapsed{0};
        for (const Input& input : inputs) {
            const auto start = std::chrono::steady_clock::now();
            const SanitizedHTML result = HTMLSanitizer::sanitize(input.html, input.options);
            elapsed += std::chrono::steady_clock::now() - start;
            if (dumpDir && round == 0) {
                std::ofstream(*dumpDir / (input.file.stem().string() + ".html"), std::ios::binary)
                    << result.document;
                const Json line{{"file", input.file.string()},
                                {"links", result.links.size()},
                                {"blockedRemoteImages", result.blockedRemoteImages},
                                {"trackers", result.trackers},
                                {"bytesIn", input.html.size()},
                                {"bytesOut", result.document.size()}};
                std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
            }
        }
        passes.push_back(elapsed);
    }
    std::cout << summaryLine("sanitize", "documents", inputs.size(), bytes, passes) << std::endl;
    return 0;
}

const Registration registration("sanitize", run);

} // namespace
} // namespace qp::corpus
