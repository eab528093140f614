#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qp {

// What the build says about this application: its id and the OAuth client ids
// (the CMake cache variables QP_APP_ID, QP_GOOGLE_CLIENT_ID,
// QP_GOOGLE_CLIENT_SECRET, QP_MICROSOFT_CLIENT_ID). AppModel takes them through
// its constructor, so tests choose their own.
struct BuildSettings {
    std::string appID;
    std::string googleClientID;
    std::string googleClientSecret;
    std::string microsoftClientID;

    // The values compiled into this build.
    static BuildSettings fromBuild();

    // The app id, or the fixed fallback id when the build has none (Microsoft's
    // redirect URI is made from it).
    std::string bundleID() const;
    static constexpr std::string_view fallbackBundleID = "org.quillpost.Quillpost";

    // "QPGoogleClientID" or "QPMicrosoftClientID": absent for any other key, and
    // when the value is blank (spaces and tabs only) or was never substituted
    // (holds "$(" or an "@NAME@" placeholder); otherwise the value as it stands.
    std::optional<std::string> infoPlistString(std::string_view key) const;
};

} // namespace qp
