#pragma once

class QWebEnginePage;

namespace qp {

// Keeps a page's documents free of subframes. The engine asks the page about
// no navigation of an iframe's srcdoc, and its requests look to the
// interceptor like the document's own; so a script in the application's
// isolated world (which the document can neither reach nor turn off, and
// which runs while the document's own scripts are off) removes every frame,
// object and embed element as the parser inserts it, before its document
// commits. A frame that appears all the same (inside a shadow tree, where the
// observer does not see) stops its own load as its document is created and
// removes itself.
void lockSubframes(QWebEnginePage& page);

} // namespace qp
