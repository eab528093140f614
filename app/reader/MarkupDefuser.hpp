#pragma once

#include <QByteArray>

namespace qp {

// Takes from a document, before the view loads it, the markup that would act
// without a request the view can refuse: an inline frame's document
// ("srcdoc"), a shadow tree written in the markup (its links and frames are
// out of reach of the view's click guard), and every "http-equiv" but the
// Content-Security-Policy (a refresh navigates with no click). Each such name
// gets its first letter written as a character reference: as an attribute
// name it means nothing any more, and in text or an attribute value it reads
// as before. A document that starts with a UTF-16 byte order mark (which
// outranks the charset the view declares) is turned into UTF-8 first, so that
// the names are found. Linear in the document.
QByteArray defuseMarkup(QByteArray html);

} // namespace qp
