/*
 * Helpers that sanitize HTML, by default with indirect links, no remote images and no inline
 * images, and return only the body markup found between "</head><body>" and the last occurrence of
 * the document suffix.
 */
#pragma once

#include "html/DocumentTemplate.hpp"
#include "html/HTMLSanitizer.hpp"

#include <string>

namespace qp::testing {

// The body of a sanitized document (between "<body>" and "</body></html>").
inline std::string bodyOf(const std::string& document) {
    const auto start = document.find("</head><body>");
    const auto end = document.rfind(HTMLSanitizer::documentSuffix);
    if (start == std::string::npos || end == std::string::npos) {
        return "<not a sanitized document>";
    }
    // 13 is the length of "</head><body>"; when either marker is missing a placeholder string
    // comes back instead, so a comparing test fails with a readable value rather than a throw.
    return document.substr(start + 13, end - start - 13);
}

inline std::string sanitizedBody(const std::string& html,
                                 const SanitizerOptions& options = {.allowRemoteImages = false,
                                                                    .inlineImages = {},
                                                                    .indirectLinks = true}) {
    return bodyOf(HTMLSanitizer::sanitize(html, options).document);
}

} // namespace qp::testing
