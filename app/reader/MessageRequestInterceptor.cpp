#include "app/reader/MessageRequestInterceptor.hpp"

namespace qp {

void MessageRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    // Called on the GUI thread (Qt 6), where the mode is set.
    info.block(!ContentBlocker::allowRequest(mode_, info.requestUrl(), info.resourceType()));
}

} // namespace qp
