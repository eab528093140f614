#include "app/reader/SubframeLock.hpp"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace qp {

namespace {

// Runs when each document's root element is made, before anything of the
// body is parsed. The functions are taken from the prototypes first: an
// element's name or id can shadow a property of the document, not these.
// Mutation records are delivered as a microtask, so before the engine's next
// task: the one that would commit a frame's document.
constexpr const char* script = R"JS((() => {
'use strict';
const frames = 'iframe,frame,object,embed,portal,fencedframe';
const remove = Element.prototype.remove;
const matches = Element.prototype.matches;
const firstChild = Object.getOwnPropertyDescriptor(Element.prototype, 'firstElementChild').get;
const within = Element.prototype.querySelectorAll;
if (window !== window.top) {
    const owner = window.frameElement;
    window.stop();
    if (owner) {
        remove.call(owner);
    }
    return;
}
const sweep = (node) => {
    if (!(node instanceof Element)) {
        return;
    }
    if (matches.call(node, frames)) {
        remove.call(node);
    } else if (firstChild.call(node)) {
        for (const frame of within.call(node, frames)) {
            remove.call(frame);
        }
    }
};
new MutationObserver((records) => {
    for (const record of records) {
        for (const node of record.addedNodes) {
            sweep(node);
        }
    }
}).observe(document, {childList: true, subtree: true});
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
