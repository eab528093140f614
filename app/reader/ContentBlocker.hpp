#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <optional>
#include <string_view>

// Which requests a message document may make. There are two modes: nothing
// leaves the machine, or only images over HTTPS do. Inline data (never as a
// frame or an object) and the document itself always load; cookies are refused by the view's
// profile.
namespace qp::ContentBlocker {

enum class Mode {
    blockAll,
    httpsImagesOnly,
};

std::string_view rawValue(Mode mode);
std::optional<Mode> fromRaw(std::string_view raw);

// The scheme the view serves its documents under, from memory, and the one
// host of every document URL.
inline constexpr std::string_view documentScheme = "quillpost-message";
inline constexpr std::string_view documentHost = "message";

// Whether a request for url of the given type may go ahead in mode. Pure.
bool allowRequest(Mode mode, const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type);

} // namespace qp::ContentBlocker
