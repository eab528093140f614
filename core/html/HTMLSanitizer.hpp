#pragma once

#include "html/SanitizedHTML.hpp"

#include <string_view>

// Turns arbitrary mail HTML into a complete, self-contained document with only
// allow-listed elements and attributes: no scripts, forms, frames, embedded
// objects or media, filtered CSS, no remote image the user has not allowed, no
// tracking pixel, Content-ID images inlined and links captured. It is not a
// tree builder: one pass over the bytes writes the output as it reads and
// keeps only a stack of the open element names.
namespace qp::HTMLSanitizer {

// Never fails: every malformation has a fixed outcome.
SanitizedHTML sanitize(std::string_view html, const SanitizerOptions& options);

} // namespace qp::HTMLSanitizer
