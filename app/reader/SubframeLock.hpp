#pragma once

class QWebEnginePage;

namespace qp {

// Keeps a page's documents free of subframes, at a cost that grows with the
// frames a document makes, not with its elements. Every frame that loads a
// URL asks the page and the request interceptor, which refuse it; the frame
// that loads none (an inline "srcdoc" document) is taken from the markup
// before the load (defuseMarkup). What is left is an empty frame: a script in
// the application's isolated world (which the document can neither reach
// nor turn off, and which runs while the document's own scripts are off)
// stops it as its document is created and removes it, should one still come
// by.
void lockSubframes(QWebEnginePage& page);

} // namespace qp
