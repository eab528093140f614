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

// The inside of the sanitizer: the state of one run, its name tables and the
// steps of its single pass, shared by the tokenizer and the element rules
// (LinkCapture) and open to the tests. Callers use HTMLSanitizer.hpp.
namespace qp::HTMLSanitizer {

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

// The tokenizer's characters and names: an element or attribute name runs
// to white space, "/" or ">", and is decoded (replacing) and lower-cased.
bool isAsciiLetter(unsigned char c);
bool isWhitespace(unsigned char c);
std::size_t nameEnd(std::string_view input, std::size_t from);
std::string decodeName(std::string_view bytes);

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
