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
    if (scheme == QLatin1String("data")) {
        return true;
    }
    // The document itself, and only as the top-level page: a frame or an
    // image pointing back at it is refused like anything else.
    if (scheme == QLatin1String(documentScheme.data(), documentScheme.size())) {
        return type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    }
    if (mode == Mode::httpsImagesOnly && scheme == QLatin1String("https")) {
        return type == QWebEngineUrlRequestInfo::ResourceTypeImage;
    }
    return false;
}

} // namespace qp::ContentBlocker
