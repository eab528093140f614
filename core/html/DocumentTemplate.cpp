/*
 * Builds the full HTML page around a message body. A fixed prefix ends at the open quote of a
 * Content-Security-Policy meta element, and a policy is built for each call. Then come the head
 * with its style sheet, the body and a closing suffix. wrapDocument must append the pieces in
 * exactly this order, because the prefix leaves the content attribute open and the head closes it.
 */
#include "html/DocumentTemplate.hpp"

namespace qp::HTMLSanitizer {
namespace {

// The macro is expanded twice, into head and styleSheet, so the page's style element and
// documentStyleSheet hold the same text.
#define QP_DOCUMENT_STYLE_SHEET                                                                    \
    "html,body{margin:0;padding:0;background:#fff;color:#202124}"                                  \
    "body{font:14px -apple-system,BlinkMacSystemFont,\"Helvetica Neue\",sans-serif;"               \
    "padding:8px 16px;word-wrap:break-word;overflow-wrap:anywhere}"                                \
    "img{max-width:100%;height:auto}"                                                              \
    "img[data-qp-blocked]{display:none}"                                                           \
    ".qp-plain{white-space:pre-wrap;font:14px -apple-system,sans-serif}"                           \
    "blockquote{margin:0 0 0 .8ex;border-left:1px solid #ccc;padding-left:1ex}"                    \
    "a{color:#1a73e8}"

constexpr char prefix[] = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                          "<meta http-equiv=\"Content-Security-Policy\" content=\"";
// The leading quote and ">" close the content attribute that prefix leaves open.
constexpr char head[] = "\">"
                        "<meta name=\"referrer\" content=\"no-referrer\">"
                        "<meta http-equiv=\"x-dns-prefetch-control\" content=\"off\">"
                        "<meta name=\"color-scheme\" content=\"light\">"
                        "<style>" QP_DOCUMENT_STYLE_SHEET "</style></head><body>";
constexpr char styleSheet[] = QP_DOCUMENT_STYLE_SHEET;

#undef QP_DOCUMENT_STYLE_SHEET

} // namespace

// sizeof counts the terminating NUL, hence the minus one.
const std::string_view documentPrefix{prefix, sizeof prefix - 1};
const std::string_view documentHead{head, sizeof head - 1};
const std::string_view documentStyleSheet{styleSheet, sizeof styleSheet - 1};
const std::string_view documentSuffix{"</body></html>"};

std::string contentSecurityPolicy(bool allowRemoteImages) {
    std::string policy = "default-src 'none'; img-src ";
    // True gives "img-src data: https:", false gives "img-src data:". The policy holds no double
    // quote, so it cannot end the attribute early.
    policy += allowRemoteImages ? "data: https:" : "data:";
    policy += "; style-src 'unsafe-inline'; font-src 'none'; ";
    policy += "media-src 'none'; frame-src 'none'; form-action 'none'; base-uri 'none'; "
              "script-src 'none'";
    return policy;
}

std::string wrapDocument(std::string_view body, bool allowRemoteImages) {
    const std::string policy = contentSecurityPolicy(allowRemoteImages);
    std::string document;
    // The sum of all five pieces' sizes is reserved, so the appends below need one allocation.
    document.reserve(documentPrefix.size() + policy.size() + documentHead.size() + body.size() +
                     documentSuffix.size());
    document += documentPrefix;
    document += policy;
    document += documentHead;
    document += body;
    document += documentSuffix;
    return document;
}

} // namespace qp::HTMLSanitizer
