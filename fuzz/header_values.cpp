// Structured header readers on arbitrary bytes, and the composer on arbitrary
// field values: the readers must not crash or hang, and whatever the values,
// the composed message keeps CR LF pairs only, no NUL, lines of at most 998
// octets, and exactly the header fields the composer writes.
#include "mime/AddressParser.hpp"
#include "mime/HeaderParameters.hpp"
#include "mime/MIMEParser.hpp"
#include "mime/MailDate.hpp"
#include "mime/MessageComposer.hpp"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkComposed(const std::string& raw) {
    size_t lineStart = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        require(raw[i] != '\0');
        if (raw[i] == '\r') {
            require(i + 1 < raw.size() && raw[i + 1] == '\n');
        } else if (raw[i] == '\n') {
            require(i > 0 && raw[i - 1] == '\r');
            require(i - 1 - lineStart <= 998);
            lineStart = i + 1;
        }
    }
    static const std::set<std::string> allowed = {
        "From",       "To",           "Cc",           "Bcc",
        "Subject",    "Date",         "Message-ID",   "In-Reply-To",
        "References", "MIME-Version", "Content-Type", "Content-Transfer-Encoding"};
    std::set<std::string> seen;
    for (const auto& field : qp::MIMEParser::splitHeaders(raw).headers.fields) {
        require(allowed.contains(field.name));
        require(seen.insert(field.name).second);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const qp::HeaderParameters parameters(input);
    (void)parameters;
    (void)qp::AddressParser::parseHeader(input);
    (void)qp::AddressParser::parseList(input);
    (void)qp::MailDate::parse(input);

    // The same bytes cut at 0x01 into the fields of an outgoing message.
    std::vector<std::string> v;
    size_t start = 0;
    while (v.size() < 12) {
        const size_t cut = input.find('\x01', start);
        v.emplace_back(input.substr(start, cut == std::string_view::npos ? cut : cut - start));
        if (cut == std::string_view::npos) {
            break;
        }
        start = cut + 1;
    }
    v.resize(12);
    qp::OutgoingMessage m;
    m.from = qp::EmailAddress(v[0], v[1]);
    m.from.name = v[0];
    m.from.address = v[1];
    m.to = {qp::EmailAddress(std::nullopt, v[3])};
    m.to[0].name = v[2];
    m.to[0].address = v[3];
    m.cc = qp::AddressParser::parseList(v[4]);
    m.subject = v[5];
    m.body = v[6];
    m.htmlBody = v[7];
    m.inReplyTo = v[8];
    m.references = {v[8], v[9]};
    m.attachments = {qp::OutgoingAttachment(qp::UUID(), v[10], v[11], v[6])};
    checkComposed(qp::MessageComposer::build(m, qp::Date{}, v[9]));
    return 0;
}
