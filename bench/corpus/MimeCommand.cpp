// qp-corpus mime [--dump] [--repeat K] PATH...
// Parses every message (.eml, .txt, .msg) named or found under the folders.
// With --dump, prints one JSON object per message. The last line is always
// the summary; its time covers parsing and reading the fields a message list
// shows (subject, addresses, date, message id), K times over all messages.
#include "corpus/CorpusCommand.hpp"
#include "mime/MIMEParser.hpp"
#include "util/Json.hpp"

#include <cstdio>
#include <ctime>
#include <iostream>

namespace qp::corpus {
namespace {

// Absent values become JSON null, so each dumped object has every key.
Json optionalText(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

Json addresses(const std::vector<EmailAddress>& list) {
    Json out = Json::array();
    for (const auto& address : list) {
        out.push_back(address.fullDisplay());
    }
    return out;
}

// Formats as UTC in ISO 8601 with a Z suffix; a missing date, or one gmtime_r cannot convert,
// gives null.
Json isoDate(const std::optional<Date>& date) {
    if (!date) {
        return nullptr;
    }
    const auto seconds = static_cast<std::time_t>(date->unixTime());
    std::tm utc{};
    if (gmtime_r(&seconds, &utc) == nullptr) {
        return nullptr;
    }
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

// One object per message: header fields, both bodies, and each attachment with its size,
// Content-ID and whether it is inline.
Json dump(const std::string& file, const ParsedMessage& message) {
    Json attachments = Json::array();
    for (const auto& attachment : message.attachments) {
        attachments.push_back({{"filename", attachment.filename},
                               {"mimeType", attachment.mimeType},
                               {"size", attachment.size()},
                               {"contentID", optionalText(attachment.contentID)},
                               {"isInline", attachment.isInline}});
    }
    return {{"file", file},
            {"subject", message.subject()},
            {"from", addresses(message.from())},
            {"to", addresses(message.to())},
            {"cc", addresses(message.cc())},
            {"date", isoDate(message.date())},
            {"messageID", optionalText(message.messageID())},
            {"text", optionalText(message.textBody)},
            {"html", optionalText(message.htmlBody)},
            {"attachments", attachments}};
}

int run(const std::vector<std::string>& args) {
    bool dumpMessages = false;
    long repeat = 1;
    std::vector<std::string> paths;
    // Options and paths may be interleaved; a --repeat with no value after it is taken as a path.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--dump") {
            dumpMessages = true;
        } else if (args[i] == "--repeat" && i + 1 < args.size()) {
            // strtol gives 0 for text that is not a number and max raises anything below 1 to 1,
            // so "--repeat x" runs once.
            repeat = std::max(1L, std::strtol(args[++i].c_str(), nullptr, 10));
        } else {
            paths.push_back(args[i]);
        }
    }
    if (paths.empty()) {
        std::cerr << "usage: qp-corpus mime [--dump] [--repeat K] PATH...\n";
        return 2;
    }
    // Every file is read into memory before timing, so disk reads stay out of the measured passes.
    const auto files = collectFiles(paths, {".eml", ".txt", ".msg"});
    std::vector<std::string> contents;
    contents.reserve(files.size());
    size_t bytes = 0;
    for (const auto& file : files) {
        contents.push_back(readFile(file));
        bytes += contents.back().size();
    }

    std::vector<std::chrono::duration<double>> passes;
    size_t checksum = 0;
    // Each round times only the parse and the header reads; attachment counting and dumping fall
    // outside the timer.
    for (long round = 0; round < repeat; ++round) {
        std::chrono::duration<double> elapsed{0};
        for (size_t i = 0; i < contents.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            ParsedMessage message = MIMEParser::parse(contents[i]);
            // The fields a message list shows, decoded as the client decodes
            // them: lazily, so they are timed here.
            checksum += message.subject().size() + message.from().size() + message.to().size() +
                        message.cc().size() + (message.date() ? 1 : 0) +
                        (message.messageID() ? message.messageID()->size() : 0);
            elapsed += std::chrono::steady_clock::now() - start;
            // The checksum uses every result so the parse and field reads are not discarded as
            // unused; it is never printed.
            checksum += message.attachments.size();
            // Only the first round dumps, so repeats do not print each message K times.
            if (dumpMessages && round == 0) {
                // Compact output with non-ASCII kept as is; invalid UTF-8 in a field is replaced
                // instead of throwing.
                std::cout << dump(files[i].string(), message)
                                 .dump(-1, ' ', false, Json::error_handler_t::replace)
                          << '\n';
            }
        }
        passes.push_back(elapsed);
    }
    (void)checksum;
    // The count is the number of files read, including any that parsed to an empty message.
    std::cout << summaryLine("mime", "messages", contents.size(), bytes, passes) << std::endl;
    return 0;
}

// Registers "mime" during static initialization, before main looks it up.
const Registration registration("mime", run);

} // namespace
} // namespace qp::corpus
