#pragma once

#include <QIcon>
#include <QStringList>
#include <string_view>

namespace qp {

// The icon theme that answers for names the desktop's theme lacks: a
// complete freedesktop set in one line style, with the mail and text-format
// actions the windows need (packaged by the distribution).
inline constexpr char fallbackIconTheme[] = "breeze";

// Sets up icon lookup once: the desktop's icon theme first, then
// fallbackIconTheme (also the theme when the desktop names none), searched in
// the XDG data folders. symbolIcon calls it; the application calls it at
// start so Qt's own icons follow the same themes.
void useIconThemes();

// The icon for one of the design's symbol names ("tray", "paperplane",
// "xmark.bin", ...): the first of the matching freedesktop icon names the
// themes have, else the symbol drawn for Quillpost
// (":/quillpost/icons/<symbol>.svg"), else an empty icon.
QIcon symbolIcon(std::string_view symbol);

// The freedesktop icon names tried for a symbol, best first; empty for a
// symbol without a mapping.
QStringList themeIconNames(std::string_view symbol);

// Whether Quillpost ships a drawing of the symbol.
bool hasBundledSymbol(std::string_view symbol);

// The application's own icon.
QIcon applicationIcon();

} // namespace qp
