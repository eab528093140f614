/*
 * Applies the desktop side of the stored preferences once at start.
 */
#include "app/platform/DesktopPreferences.hpp"

#include "app/model/Preferences.hpp"
#include "app/platform/Accent.hpp"
#include "app/platform/TextSizeKeyFilter.hpp"

namespace qp {

void applyDesktopPreferences(Preferences& preferences) {
    // Defaults are registered first, so the launch accent read next falls back to them.
    preferences.registerAppDefaults();
    applyAccentChoice(preferences.launchAccentChoice());
    TextSizeKeyFilter::install(preferences);
}

} // namespace qp
