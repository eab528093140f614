#pragma once

#include <string>
#include <string_view>

// The complete document the message view loads around a sanitized body or
// rendered plain text: a fixed head with a strict Content-Security-Policy, no
// referrer, no DNS prefetching, a light colour scheme and a small style sheet.
namespace qp::HTMLSanitizer {

// Everything up to the opening quote of the policy's content attribute.
extern const std::string_view documentPrefix;
// Closes the policy's meta element and holds the rest of the head, up to and
// including "<body>".
extern const std::string_view documentHead;
extern const std::string_view documentStyleSheet;
extern const std::string_view documentSuffix;

// Images only from data: URLs (and https: when remote images are allowed);
// no scripts, fonts, media, frames, forms or base URL; inline styles only.
std::string contentSecurityPolicy(bool allowRemoteImages);

// The body is inserted unchanged: callers pass sanitized or escaped markup.
std::string wrapDocument(std::string_view body, bool allowRemoteImages);

} // namespace qp::HTMLSanitizer
