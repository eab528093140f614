#pragma once

#include "html/Attributes.hpp"
#include "html/CSSFilter.hpp"
#include "html/NameSet.hpp"
#include "html/SanitizedHTML.hpp"
#include "html/SanitizerLimits.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Turns arbitrary mail HTML into a complete, self-contained document with only
// allow-listed elements and attributes: no scripts, forms, frames, embedded
// objects or media, filtered CSS, no remote image the user has not allowed, no
// tracking pixel, Content-ID images inlined and links captured. It is not a
// tree builder: one pass over the bytes writes the output as it reads and
// keeps only a stack of the open element names.
namespace qp::HTMLSanitizer {

// The message view recognises clicks on sanitized links by this scheme.
inline constexpr std::string_view linkScheme = "quillpost-link";
inline constexpr std::string_view linkPrefix = "quillpost-link:";

const NameSet& allowedTags();       // may appear in the output
const NameSet& voidElements();      // allowed, never pushed, no end tag
const NameSet& droppedElements();   // removed with everything up to their end tag
const NameSet& allowedAttributes(); // kept on allowed elements

// The state of one run.
struct SanitizerState {
    explicit SanitizerState(const SanitizerOptions& runOptions) : options(runOptions) {}

    const SanitizerOptions& options; // the caller's, borrowed for the run
    std::vector<LinkRecord> links;
    std::int64_t blockedRemoteImages = 0;
    std::int64_t trackers = 0;
    std::uint64_t inlineImageBytes = 0;
    std::string output;                    // the body so far, UTF-8 apart from copied text runs
    std::vector<std::string> openElements; // last is top
    std::optional<std::size_t> openLinkIndex;
    std::string linkText; // raw text of the open link so far
    // Matching work left for this document's CSS.
    CSSBudget cssBudget;
};

// Never fails: every malformation has a fixed outcome.
SanitizedHTML sanitize(std::string_view html, const SanitizerOptions& options);

// The tokenizer: the sanitized body of `input` (bytes).
std::string sanitizeBody(std::string_view input, SanitizerState& state);

struct ParsedAttributes {
    Attributes pairs; // source order, repeated names kept
    std::size_t end;  // just after the tag's ">", or the end of input
};
// Reads the attributes of a start tag from `position` (just after its name).
ParsedAttributes parseAttributes(std::string_view input, std::size_t position);

struct SkippedElement {
    std::size_t endTagStart; // where "</name" starts (end of input when missing)
    std::size_t end;         // just after that end tag's ">" (or end of input)
};
// Finds the end tag of `name` (lower-case) from `start`, ASCII case-insensitively.
SkippedElement skipElement(std::string_view input, std::string_view name, std::size_t start);

// First position at or after `start` where `needle` (non-empty) occurs.
std::optional<std::size_t> indexOfBytes(std::string_view input, std::string_view needle,
                                        std::size_t start);

void openElement(const std::string& name, std::span<const Attribute> pairs, SanitizerState& state);
void closeElement(const std::string& name, SanitizerState& state);

} // namespace qp::HTMLSanitizer
