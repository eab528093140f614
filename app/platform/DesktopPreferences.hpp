#pragma once

namespace qp {

class Preferences;

// The desktop side of registering the preferences at start, for the
// application object to call once its QApplication exists: the accent
// stored at launch is put into effect and the text-size keys are installed.
void applyDesktopPreferences(Preferences& preferences);

} // namespace qp
