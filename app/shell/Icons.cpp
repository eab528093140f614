#include "app/shell/Icons.hpp"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <array>
#include <utility>

// Resources of a static library are registered by hand, once, at global scope.
static void initShellIcons() {
    Q_INIT_RESOURCE(icons);
}

namespace qp {

namespace {

struct SymbolNames {
    std::string_view symbol;
    std::initializer_list<const char*> names;
};

// Symbol names of the design and their freedesktop counterparts, best first.
// Every symbol the windows use has a row, and each row names at least one icon
// that Breeze has, so the fallback theme answers what the desktop's lacks.
const std::array<SymbolNames, 43> kSymbols{{
    {"tray", {"mail-folder-inbox", "mail-inbox"}},
    {"star", {"non-starred", "rating-unrated"}},
    {"star.fill", {"starred", "rating"}},
    {"paperplane", {"mail-send", "mail-folder-sent"}},
    {"doc", {"folder-documents", "text-x-generic"}},
    {"archivebox", {"mail-archive", "mail-folder-archive", "archive-insert", "package-x-generic"}},
    {"xmark.bin", {"mail-mark-junk"}},
    {"trash", {"user-trash", "edit-delete"}},
    {"tag", {"tag", "mail-tagged"}},
    {"folder", {"folder"}},
    {"plus", {"list-add"}},
    {"chevron.left", {"go-previous"}},
    {"chevron.right", {"go-next"}},
    {"arrow.clockwise", {"view-refresh"}},
    {"square.and.pencil", {"mail-message-new", "document-edit"}},
    {"arrowshape.turn.up.left", {"mail-reply-sender"}},
    {"arrowshape.turn.up.left.2", {"mail-reply-all"}},
    {"arrowshape.turn.up.right", {"mail-forward"}},
    {"paperclip", {"mail-attachment"}},
    {"envelope", {"mail-receive", "mail-send-receive"}},
    {"envelope.open", {"mail-read"}},
    {"magnifyingglass", {"edit-find", "system-search"}},
    {"gearshape", {"preferences-system"}},
    {"person.crop.circle", {"avatar-default", "system-users"}},
    {"bold", {"format-text-bold"}},
    {"italic", {"format-text-italic"}},
    {"underline", {"format-text-underline"}},
    {"strikethrough", {"format-text-strikethrough"}},
    {"textformat", {"gtk-select-font", "preferences-desktop-font"}},
    {"paintpalette", {"format-text-color", "preferences-desktop-color"}},
    {"exclamationmark.triangle", {"dialog-warning"}},
    {"textformat.size.smaller", {"format-font-size-less"}},
    {"textformat.size", {"font", "format-font-size"}},
    {"textformat.size.larger", {"format-font-size-more"}},
    {"text.alignleft", {"format-justify-left"}},
    {"text.aligncenter", {"format-justify-center"}},
    {"text.alignright", {"format-justify-right"}},
    {"list.bullet", {"format-list-unordered"}},
    {"list.number", {"format-list-ordered"}},
    {"xmark.circle.fill", {"edit-clear", "window-close"}},
    {"minus", {"list-remove"}},
    {"at", {"mail-message", "internet-mail"}},
    {"hand.raised", {"preferences-system-privacy", "security-high"}},
}};

QString bundledPath(std::string_view symbol) {
    return QStringLiteral(":/quillpost/icons/") +
           QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())) +
           QStringLiteral(".svg");
}

void ensureResources() {
    static const bool done = [] {
        initShellIcons();
        return true;
    }();
    (void)done;
}

} // namespace

void useIconThemes() {
    static const bool done = [] {
        // Platform plugins without a desktop (offscreen, bare X) search no
        // system folder; the XDG places are where themes are installed.
        QStringList paths = QIcon::themeSearchPaths();
        QStringList wanted{QDir::homePath() + QStringLiteral("/.icons")};
        for (const QString& data :
             QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            wanted << data + QStringLiteral("/icons");
        }
        for (const QString& path : wanted) {
            if (!paths.contains(path)) {
                paths << path;
            }
        }
        QIcon::setThemeSearchPaths(paths);
        // The desktop's theme first; what it lacks, and everything on a
        // desktop without one, comes from Breeze.
        QIcon::setFallbackThemeName(QString::fromLatin1(fallbackIconTheme));
        if (QIcon::themeName().isEmpty()) {
            QIcon::setThemeName(QString::fromLatin1(fallbackIconTheme));
        }
        return true;
    }();
    (void)done;
}

QStringList themeIconNames(std::string_view symbol) {
    for (const auto& entry : kSymbols) {
        if (entry.symbol == symbol) {
            QStringList out;
            for (const char* name : entry.names) {
                out << QString::fromLatin1(name);
            }
            return out;
        }
    }
    return {};
}

bool hasBundledSymbol(std::string_view symbol) {
    ensureResources();
    return QFile::exists(bundledPath(symbol));
}

QIcon symbolIcon(std::string_view symbol) {
    useIconThemes();
    // hasThemeIcon takes the name as it stands; fromTheme alone would also
    // accept a shorter name ("mail-send" for "mail-send-receive").
    for (const QString& name : themeIconNames(symbol)) {
        if (QIcon::hasThemeIcon(name)) {
            return QIcon::fromTheme(name);
        }
    }
    if (hasBundledSymbol(symbol)) {
        return QIcon(bundledPath(symbol));
    }
    return {};
}

QIcon applicationIcon() {
    ensureResources();
    return QIcon(QStringLiteral(":/quillpost/icons/quillpost.svg"));
}

} // namespace qp
