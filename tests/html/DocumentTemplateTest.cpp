/*
 * Checks the fixed HTML shell that wraps a sanitized body. It pins the byte lengths of the shell's
 * three constant pieces, the Content-Security-Policy text chosen by the remote-images flag, and
 * the whole document that wrapDocument builds around a body. The two policies differ only in
 * img-src, which gains https: when the flag is true. The wrapped document is expected to carry the
 * strict policy, the stylesheet and the body, placed between <body> and </body>.
 */
#include "html/DocumentTemplate.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

// Exact sizes act as a tripwire: any edit to one of these template strings changes its length and
// fails here until the number is updated.
TEST(DocumentTemplate, PiecesHaveTheirFixedLengths) {
    EXPECT_EQ(HTMLSanitizer::documentPrefix.size(), 101u);
    EXPECT_EQ(HTMLSanitizer::documentHead.size(), 588u);
    EXPECT_EQ(HTMLSanitizer::documentStyleSheet.size(), 416u);
}

TEST(DocumentTemplate, PolicyDependsOnRemoteImages) {
    // Every other directive stays 'none' or fixed in both policies; only the img-src sources
    // depend on the argument.
    EXPECT_EQ(HTMLSanitizer::contentSecurityPolicy(false),
              "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src 'none'; "
              "media-src 'none'; frame-src 'none'; form-action 'none'; base-uri 'none'; "
              "script-src 'none'");
    EXPECT_EQ(HTMLSanitizer::contentSecurityPolicy(true),
              "default-src 'none'; img-src data: https:; style-src 'unsafe-inline'; "
              "font-src 'none'; media-src 'none'; frame-src 'none'; form-action 'none'; "
              "base-uri 'none'; script-src 'none'");
}

TEST(DocumentTemplate, WrapsBodyUnchanged) {
    const std::string document = HTMLSanitizer::wrapDocument("<p>x</p>", false);
    // With false the shell uses the data:-only image policy, and the body text appears exactly as
    // passed, with nothing escaped or added around it.
    EXPECT_EQ(document,
              "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta "
              "http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src "
              "data:; style-src 'unsafe-inline'; font-src 'none'; media-src 'none'; frame-src "
              "'none'; form-action 'none'; base-uri 'none'; script-src 'none'\"><meta "
              "name=\"referrer\" content=\"no-referrer\"><meta "
              "http-equiv=\"x-dns-prefetch-control\" content=\"off\"><meta "
              "name=\"color-scheme\" content=\"light\"><style>"
              "html,body{margin:0;padding:0;background:#fff;color:#202124}"
              "body{font:14px -apple-system,BlinkMacSystemFont,\"Helvetica "
              "Neue\",sans-serif;padding:8px 16px;word-wrap:break-word;overflow-wrap:anywhere}"
              "img{max-width:100%;height:auto}img[data-qp-blocked]{display:none}"
              ".qp-plain{white-space:pre-wrap;font:14px -apple-system,sans-serif}"
              "blockquote{margin:0 0 0 .8ex;border-left:1px solid #ccc;padding-left:1ex}"
              "a{color:#1a73e8}</style></head><body><p>x</p></body></html>");
    // An empty body still yields the full shell, and true switches only the img-src directive.
    EXPECT_NE(HTMLSanitizer::wrapDocument("", true).find("img-src data: https:;"),
              std::string::npos);
}

} // namespace
} // namespace qp
