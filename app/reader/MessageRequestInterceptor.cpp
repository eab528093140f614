#include "app/reader/MessageRequestInterceptor.hpp"

#include "app/reader/LinkIndex.hpp"
#include "app/reader/ReaderLog.hpp"

namespace qp {

void MessageRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    // Called on the GUI thread (Qt 6), where the mode is set.
    const bool allowed =
        ContentBlocker::allowRequest(mode_, info.requestUrl(), info.resourceType());
    if (!allowed && isLinkURL(info.requestUrl())) {
        // A link is followed only through a click, never fetched.
        qCInfo(readerLog) << "refused a request for a message link, of type" << info.resourceType();
    }
    info.block(!allowed);
}

} // namespace qp
