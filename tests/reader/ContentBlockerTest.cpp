/*
 * Checks ContentBlocker's per-request verdict against a table of URL and resource-type pairs, and
 * the mapping between modes and their stored names. Each row carries the expected answer for both
 * modes, so one loop calls allowRequest twice per row. The rows pin down the rules: data URLs only
 * for images and stylesheets, the message scheme only as the main frame, HTTPS images only in
 * httpsImagesOnly, and nothing else in either mode.
 */
#include "app/reader/ContentBlocker.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using Mode = ContentBlocker::Mode;
using Type = QWebEngineUrlRequestInfo::ResourceType;

// One table row: a URL, its resource type, and what allowRequest must return under blockAll and
// under httpsImagesOnly.
struct Case {
    const char* url;
    Type type;
    bool blockAll;
    bool httpsImagesOnly;
};

// The uppercase HTTPS and QUILLPOST-MESSAGE rows expect the same verdict as their lowercase twins,
// so the scheme test must ignore case; the http, ftp and file images show that only HTTPS passes.
const Case cases[] = {
    // Inline data always; the document only as the top-level page.
    {"data:image/png;base64,iVBORw0KGgo=", Type::ResourceTypeImage, true, true},
    {"data:text/css,p{}", Type::ResourceTypeStylesheet, true, true},
    // Never a document of its own.
    {"data:text/html,<img src=https://example.com/a.png>", Type::ResourceTypeSubFrame, false,
     false},
    {"data:text/html,x", Type::ResourceTypeMainFrame, false, false},
    {"data:text/html,x", Type::ResourceTypeObject, false, false},
    {"data:text/html,x", Type::ResourceTypePluginResource, false, false},
    {"quillpost-message:message-1", Type::ResourceTypeMainFrame, true, true},
    {"QUILLPOST-MESSAGE:message-1", Type::ResourceTypeMainFrame, true, true},
    {"quillpost-message:message-1", Type::ResourceTypeSubFrame, false, false},
    {"quillpost-message:message-1", Type::ResourceTypeImage, false, false},
    // HTTPS images only in the second mode; CSS images count as images.
    {"https://example.com/a.png", Type::ResourceTypeImage, false, true},
    {"HTTPS://example.com/a.png", Type::ResourceTypeImage, false, true},
    {"http://example.com/a.png", Type::ResourceTypeImage, false, false},
    {"https://example.com/s.css", Type::ResourceTypeStylesheet, false, false},
    {"https://example.com/", Type::ResourceTypeSubFrame, false, false},
    {"https://example.com/", Type::ResourceTypeMainFrame, false, false},
    {"https://example.com/f.woff", Type::ResourceTypeFontResource, false, false},
    {"https://example.com/v.mp4", Type::ResourceTypeMedia, false, false},
    {"https://example.com/p", Type::ResourceTypePing, false, false},
    {"https://example.com/x", Type::ResourceTypePrefetch, false, false},
    {"https://example.com/favicon.ico", Type::ResourceTypeFavicon, false, false},
    {"wss://example.com/", Type::ResourceTypeWebSocket, false, false},
    // Everything else, whatever it is.
    {"about:blank", Type::ResourceTypeMainFrame, false, false},
    {"file:///etc/passwd", Type::ResourceTypeImage, false, false},
    {"ftp://example.com/a.png", Type::ResourceTypeImage, false, false},
    {"quillpost-link:0", Type::ResourceTypeMainFrame, false, false},
    {"blob:https://example.com/1", Type::ResourceTypeImage, false, false},
    {"cid:part1@example.com", Type::ResourceTypeImage, false, false},
};

// Each failure names the URL and type, so a wrong row can be found in the table.
TEST(ContentBlocker, AllowRequestTable) {
    for (const Case& c : cases) {
        // The table URLs are ASCII, so Latin-1 conversion keeps them byte for byte.
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(ContentBlocker::allowRequest(Mode::blockAll, url, c.type), c.blockAll)
            << c.url << " type " << c.type;
        EXPECT_EQ(ContentBlocker::allowRequest(Mode::httpsImagesOnly, url, c.type),
                  c.httpsImagesOnly)
            << c.url << " type " << c.type;
    }
}

// fromRaw matches names exactly: "BlockAll" differs only in case and still gives nullopt, as does
// the empty string; rawValue gives back the name fromRaw accepts.
TEST(ContentBlocker, ModesByRawValue) {
    EXPECT_EQ(ContentBlocker::fromRaw("blockAll"), Mode::blockAll);
    EXPECT_EQ(ContentBlocker::fromRaw("httpsImagesOnly"), Mode::httpsImagesOnly);
    EXPECT_EQ(ContentBlocker::fromRaw("BlockAll"), std::nullopt);
    EXPECT_EQ(ContentBlocker::fromRaw(""), std::nullopt);
    EXPECT_EQ(ContentBlocker::rawValue(Mode::httpsImagesOnly), "httpsImagesOnly");
}

} // namespace
} // namespace qp
