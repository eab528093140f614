#include "app/reader/ContentBlocker.hpp"

namespace qp::ContentBlocker {

std::string_view rawValue(Mode mode) {
    switch (mode) {
    case Mode::blockAll:
        return "blockAll";
    case Mode::httpsImagesOnly:
        return "httpsImagesOnly";
    }
    return "blockAll";
}

std::optional<Mode> fromRaw(std::string_view raw) {
    if (raw == "blockAll") {
        return Mode::blockAll;
    }
    if (raw == "httpsImagesOnly") {
        return Mode::httpsImagesOnly;
    }
    return std::nullopt;
}

bool allowRequest(Mode mode, const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type) {
    // QUrl lower-cases the scheme when it parses.
    const QString scheme = url.scheme();
    using Info = QWebEngineUrlRequestInfo;
    if (scheme == QLatin1String("data")) {
        // Inline data is content of the document, never a document of its
        // own: no page, frame, object or embed loads it.
        return type != Info::ResourceTypeMainFrame && type != Info::ResourceTypeSubFrame &&
               type != Info::ResourceTypeObject && type != Info::ResourceTypePluginResource &&
               type != Info::ResourceTypeNavigationPreloadMainFrame &&
               type != Info::ResourceTypeNavigationPreloadSubFrame;
    }
    // The document itself, and only as the top-level page: a frame or an
    // image pointing back at it is refused like anything else.
    if (scheme == QLatin1String(documentScheme.data(), documentScheme.size())) {
        return type == Info::ResourceTypeMainFrame;
    }
    if (mode == Mode::httpsImagesOnly && scheme == QLatin1String("https")) {
        return type == Info::ResourceTypeImage;
    }
    return false;
}

} // namespace qp::ContentBlocker
