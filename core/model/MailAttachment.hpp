#pragma once

#include "util/Hashing.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace qp {

// One attachment of a parsed incoming message. `data` holds the decoded bytes.
struct MailAttachment {
    std::int64_t id = 0; // position in the message's attachment list
    std::string filename;
    std::string mimeType;
    std::optional<std::string> contentID;
    bool isInline = false;
    std::string data;

    std::int64_t size() const { return static_cast<std::int64_t>(data.size()); }

    friend bool operator==(const MailAttachment&, const MailAttachment&) = default;
};

} // namespace qp

template <> struct std::hash<qp::MailAttachment> {
    std::size_t operator()(const qp::MailAttachment& a) const noexcept {
        return qp::hashing::of(a.id, a.filename, a.mimeType, a.contentID, a.isInline, a.data);
    }
};
