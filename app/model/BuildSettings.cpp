#include "app/model/BuildSettings.hpp"

#include "app/model/BuildSettingsValues.hpp"

#include <algorithm>
#include <cctype>

namespace qp {

namespace {

bool isBlank(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// "@NAME@": what configure_file leaves of a variable it did not know.
bool hasPlaceholder(std::string_view value) {
    for (std::size_t open = value.find('@'); open != std::string_view::npos;
         open = value.find('@', open + 1)) {
        std::size_t end = open + 1;
        while (end < value.size() &&
               (std::isalnum(static_cast<unsigned char>(value[end])) || value[end] == '_')) {
            ++end;
        }
        if (end > open + 1 && end < value.size() && value[end] == '@') {
            return true;
        }
    }
    return false;
}

} // namespace

BuildSettings BuildSettings::fromBuild() {
    return BuildSettings{QP_BUILD_APP_ID, QP_BUILD_GOOGLE_CLIENT_ID, QP_BUILD_GOOGLE_CLIENT_SECRET,
                         QP_BUILD_MICROSOFT_CLIENT_ID};
}

std::string BuildSettings::bundleID() const {
    return appID.empty() ? std::string(fallbackBundleID) : appID;
}

std::optional<std::string> BuildSettings::infoPlistString(std::string_view key) const {
    const std::string* value = nullptr;
    if (key == "QPGoogleClientID") {
        value = &googleClientID;
    } else if (key == "QPMicrosoftClientID") {
        value = &microsoftClientID;
    } else {
        return std::nullopt;
    }
    if (isBlank(*value) || value->find("$(") != std::string::npos || hasPlaceholder(*value)) {
        return std::nullopt;
    }
    return *value;
}

} // namespace qp
