#pragma once

#include <cstddef>
#include <cstdint>

// Every bound the HTML sanitizer and its CSS filter apply, in one place.
namespace qp::HTMLSanitizer {

// Depth of the open-element stack; deeper non-void start tags lose their tag.
inline constexpr std::size_t maxOpenElements = 256;

// Total bytes of Content-ID images inlined as data: URLs into one document.
inline constexpr std::uint64_t inlineImageBudget = 31457280; // 30 MiB

// The CSS filter works on hostile input with backtracking regular expressions,
// several of which are quadratic on unclosed constructs ("/*" without "*/",
// "@font-face{" without "}"), and it repeats passes until nothing changes.
// Beyond any of these bounds the style is dropped (fail closed), never passed
// through unfiltered.
inline constexpr std::size_t maxCSSBytes = 1u << 20; // one style element or attribute
inline constexpr int maxCSSPasses = 32;
// ICU match-engine limits per regular-expression operation: the time limit is
// counted in ICU's ticks (about 10,000 engine steps each), the stack in bytes.
inline constexpr std::int32_t cssRegexTimeLimit = 200;
inline constexpr std::int32_t cssRegexStackLimit = 1 << 20;
// Ticks shared by all regular-expression operations of one filter call, so
// that passes times rules cannot add up to a hang either.
inline constexpr std::int32_t cssRegexTickBudget = 400;
// Ticks shared by all style attributes and elements of one document. Ordinary
// mail spends none on ASCII CSS and about 50 per MiB of other CSS.
inline constexpr std::int32_t cssDocumentTickBudget = 1000;
// Code units that anchored matches of ASCII CSS may read, per call and per
// document. Ordinary CSS reads about its own length per pass; an unclosed
// comment or @font-face block repeated is charged its quadratic cost.
inline constexpr std::int64_t cssScanBudget = 4'000'000;
inline constexpr std::int64_t cssDocumentScanBudget = 8'000'000;

} // namespace qp::HTMLSanitizer
