#pragma once

#include "html/LinkRecord.hpp"
#include "html/SanitizedHTML.hpp"

#include <functional>

class QWidget;

namespace qp {

// The part of the reader that shows a sanitized document. The reader talks to
// it only through this, so it can be shown with a stand-in where no web engine
// runs.
class IMessageBodyView {
public:
    using LinkHandler = std::function<void(const LinkRecord&)>;

    virtual ~IMessageBodyView() = default;

    // The widget to place in the reader's layout.
    virtual QWidget* widget() = 0;
    // The widget that holds keyboard focus while the body has it; it may
    // appear only once a document is shown, so ask again when needed.
    virtual QWidget* keyTarget() = 0;
    // Shows content (reloading only when the document or allowRemoteImages
    // changed), at zoom (1.0 = 100 %); a clicked link comes back through
    // onLink as one of content.links.
    virtual void setContent(const SanitizedHTML& content, bool allowRemoteImages, double zoom,
                            LinkHandler onLink) = 0;
};

} // namespace qp
