#include "app/shell/Icons.hpp"

#include <QFile>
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

// Symbol names of the design and their freedesktop counterparts. Windows that
// use further symbols add rows here.
const std::array<SymbolNames, 31> kSymbols{{
    {"tray", {"mail-folder-inbox", "mail-inbox"}},
    {"star", {"starred", "mail-mark-important"}},
    {"star.fill", {"starred", "mail-mark-important"}},
    {"paperplane", {"mail-folder-sent", "mail-send"}},
    {"doc", {"folder-documents", "text-x-generic"}},
    {"archivebox", {"mail-folder-archive", "folder-archive", "package-x-generic"}},
    {"xmark.bin", {"mail-mark-junk", "edit-delete"}},
    {"trash", {"user-trash", "edit-delete"}},
    {"tag", {"tag", "mail-tagged"}},
    {"folder", {"folder"}},
    {"plus", {"list-add"}},
    {"chevron.left", {"go-previous"}},
    {"chevron.right", {"go-next"}},
    {"arrow.clockwise", {"mail-send-receive", "view-refresh"}},
    {"square.and.pencil", {"mail-message-new", "document-new"}},
    {"arrowshape.turn.up.left", {"mail-reply-sender"}},
    {"arrowshape.turn.up.left.2", {"mail-reply-all"}},
    {"arrowshape.turn.up.right", {"mail-forward"}},
    {"paperclip", {"mail-attachment"}},
    {"envelope", {"mail-unread", "mail-message"}},
    {"envelope.open", {"mail-read"}},
    {"magnifyingglass", {"edit-find", "system-search"}},
    {"gearshape", {"preferences-system"}},
    {"person.crop.circle", {"avatar-default", "system-users"}},
    {"bold", {"format-text-bold"}},
    {"italic", {"format-text-italic"}},
    {"underline", {"format-text-underline"}},
    {"strikethrough", {"format-text-strikethrough"}},
    {"textformat", {"preferences-desktop-font"}},
    {"paintpalette", {"preferences-desktop-color", "color-select"}},
    {"exclamationmark.triangle", {"dialog-warning"}},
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
