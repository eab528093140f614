#pragma once

#include "html/LinkRecord.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// One inline attachment offered to the sanitizer for "cid:" images.
struct InlineImage {
    std::string mimeType;
    std::string data; // bytes

    bool operator==(const InlineImage&) const = default;
};

struct SanitizerOptions {
    // Remote images may load (over HTTPS).
    bool allowRemoteImages = false;
    // The message's inline attachments by Content-ID as the caller has it,
    // with or without angle brackets (both forms are tried).
    std::map<std::string, InlineImage> inlineImages;
    // Anchors point at "quillpost-link:<n>" (the reader) rather than at the
    // URL itself (a reopened draft).
    bool indirectLinks = false;
    // A "cid:" image found among inlineImages keeps a "cid:" source instead of
    // becoming a data: URL (a reopened draft shows and sends its own parts).
    bool keepContentIDs = false;
};

// A complete, self-contained document and what the sanitizer left out.
struct SanitizedHTML {
    std::string document;
    std::vector<LinkRecord> links;
    std::int64_t blockedRemoteImages = 0; // remote images not loaded
    std::int64_t trackers = 0;            // images dropped as tracking pixels

    bool operator==(const SanitizedHTML&) const = default;
};

} // namespace qp

namespace qp::HTMLSanitizer {

// The message view recognises clicks on sanitized links by this scheme: a
// link's href is the prefix and its index in SanitizedHTML::links.
inline constexpr std::string_view linkScheme = "quillpost-link";
inline constexpr std::string_view linkPrefix = "quillpost-link:";

} // namespace qp::HTMLSanitizer
