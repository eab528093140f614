#pragma once

#include "model/OutgoingMessage.hpp"
#include "util/Hashing.hpp"
#include "util/UUID.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qp {

// The state of one compose window, identified by `id`; equal when all
// fifteen fields are.
struct ComposeDraft {
    UUID id;
    UUID accountID;
    std::string to; // address line: full displays joined by ", "
    std::string cc;
    std::string bcc;
    std::string subject;
    std::string body;
    std::optional<std::string> inReplyTo;
    std::vector<std::string> references;
    std::optional<std::string> threadID;
    bool isRichText = false;
    std::optional<std::string> draftMessageID;
    std::optional<std::string> initialHTML;
    std::vector<OutgoingAttachment> attachments;
    std::vector<InlinePart> inlineParts; // the pictures of a reopened draft's HTML

    friend bool operator==(const ComposeDraft&, const ComposeDraft&) = default;
};

} // namespace qp

// Combines the same fifteen fields that equality compares.
template <> struct std::hash<qp::ComposeDraft> {
    std::size_t operator()(const qp::ComposeDraft& d) const noexcept {
        return qp::hashing::of(d.id, d.accountID, d.to, d.cc, d.bcc, d.subject, d.body, d.inReplyTo,
                               d.references, d.threadID, d.isRichText, d.draftMessageID,
                               d.initialHTML, d.attachments, d.inlineParts);
    }
};
