#pragma once

#include <QIcon>
#include <QStringList>
#include <string_view>

namespace qp {

// The icon for one of the design's symbol names ("tray", "paperplane",
// "xmark.bin", ...): the first of the matching freedesktop icon names the
// desktop's theme has, else the symbol drawn for Quillpost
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
