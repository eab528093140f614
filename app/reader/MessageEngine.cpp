#include "app/reader/MessageEngine.hpp"

#include "app/reader/MessageSchemes.hpp"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace qp {

namespace {

// The engine lowers a renderer that has no view on screen, and the message
// view's renderer has none for a moment each time the reader opens the next
// message, just as that message starts to load: a large one then loaded far
// slower. It is the view's only renderer, so nothing is gained by lowering it.
constexpr const char* keepRendererUp = "--disable-renderer-backgrounding";

} // namespace

void prepareMessageEngine() {
    registerMessageSchemes();
    // Switches the user set are kept; the engine reads them at its start.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.split(' ').contains(QByteArray(keepRendererUp))) {
        flags += (flags.isEmpty() ? "" : " ") + QByteArray(keepRendererUp);
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

} // namespace qp
