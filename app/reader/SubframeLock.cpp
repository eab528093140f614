#include "app/reader/SubframeLock.hpp"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace qp {

namespace {

// Runs when each document's root element is made; in the main frame it does
// nothing at all.
constexpr const char* script = R"JS((() => {
'use strict';
if (window === window.top) {
    return;
}
const owner = window.frameElement;
window.stop();
if (owner) {
    Element.prototype.remove.call(owner);
}
})();)JS";

} // namespace

void lockSubframes(QWebEnginePage& page) {
    QWebEngineScript lock;
    lock.setName(QStringLiteral("quillpost-subframe-lock"));
    lock.setSourceCode(QString::fromLatin1(script));
    lock.setWorldId(QWebEngineScript::ApplicationWorld);
    lock.setInjectionPoint(QWebEngineScript::DocumentCreation);
    lock.setRunsOnSubFrames(true);
    page.scripts().insert(lock);
}

} // namespace qp
