/*
 * Holds one content-blocking mode and applies it to every request of its page; the mode starts at
 * blockAll, so requests are checked under blockAll until setMode is called.
 */
#pragma once

#include "app/reader/ContentBlocker.hpp"

#include <QWebEngineUrlRequestInterceptor>

namespace qp {

// Applies ContentBlocker::allowRequest to every request of one page.
class MessageRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void setMode(ContentBlocker::Mode mode) { mode_ = mode; }
    ContentBlocker::Mode mode() const { return mode_; }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    ContentBlocker::Mode mode_ = ContentBlocker::Mode::blockAll;
};

} // namespace qp
