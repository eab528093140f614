#include "probe/ProbeSupport.hpp"

#include "mime/MIMEParser.hpp"
#include "util/UnicodeText.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qp::probe {

namespace fs = std::filesystem;

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "qp-probe-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) {
        fs::remove_all(path_, ignored);
    }
}

OutgoingMessage outgoingFrom(const std::string& source) {
    const ParsedMessage parsed = MIMEParser::parse(source);
    OutgoingMessage message;
    const auto from = parsed.from();
    if (from.empty()) {
        throw std::runtime_error("The message has no From address.");
    }
    message.from = from.front();
    message.to = parsed.to();
    message.cc = parsed.cc();
    message.bcc = parsed.addressList("Bcc");
    message.subject = parsed.subject();
    message.body = parsed.textBody.value_or("");
    message.htmlBody = parsed.htmlBody;
    for (const auto& attachment : parsed.attachments) {
        message.attachments.emplace_back(attachment);
    }
    if (auto inReplyTo = parsed.headers["In-Reply-To"]) {
        message.inReplyTo = text::trimWhitespaceAndNewlines(*inReplyTo);
    }
    message.references = parsed.references();
    return message;
}

} // namespace qp::probe
