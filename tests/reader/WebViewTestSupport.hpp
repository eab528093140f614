#pragma once

#include "app/reader/SecureMessageView.hpp"
#include "html/SanitizedHTML.hpp"
#include "support/EventLoopWait.hpp"

#include <QSignalSpy>
#include <QString>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>
#include <string>
#include <vector>

namespace qp::test {

inline SanitizedHTML document(const QString& html, std::vector<LinkRecord> links = {}) {
    SanitizedHTML content;
    content.document = html.toStdString();
    content.links = std::move(links);
    return content;
}

inline LinkRecord link(const std::string& url, const std::string& text = "link") {
    return LinkRecord{*URL::parse(url), text};
}

// Counts finished loads of a page (successful or not).
struct LoadCounter {
    explicit LoadCounter(QWebEnginePage* page)
        : finished(page, &QWebEnginePage::loadFinished),
          started(page, &QWebEnginePage::loadStarted) {
        QObject::connect(page, &QWebEnginePage::loadingChanged, page,
                         [count = documentLoads](const QWebEngineLoadingInfo& info) {
                             if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus &&
                                 info.url().scheme() == QStringLiteral("quillpost-message")) {
                                 ++*count;
                             }
                         });
    }

    // Waits until `count` loads have finished; the last one's result.
    bool waitFor(int count, int timeoutMs = 60000) {
        return waitUntil([&] { return finished.count() >= count; }, timeoutMs) &&
               finished.at(count - 1).at(0).toBool();
    }

    // Waits until `count` of the view's own documents have loaded; a click
    // the page refused may finish a load of its own in between.
    bool waitForDocuments(int count, int timeoutMs = 60000) {
        return waitUntil([&] { return *documentLoads >= count; }, timeoutMs);
    }

    int succeeded() const {
        int count = 0;
        for (const auto& arguments : finished) {
            count += arguments.at(0).toBool() ? 1 : 0;
        }
        return count;
    }

    QSignalSpy finished;
    QSignalSpy started;
    // Loads of one of the view's own documents that completed. (The engine
    // reports a refused navigation as started, so starts are no measure.)
    std::shared_ptr<int> documentLoads = std::make_shared<int>(0);
};

// The page's visible text, read in the engine's isolated world (page scripts
// stay off).
QString pageText(QWebEnginePage* page);
// The value of script, run in the same isolated world.
QVariant evaluate(QWebEnginePage* page, const QString& script);

// Shows a view at a fixed size and waits until its window is exposed.
void showView(QWidget& widget);

} // namespace qp::test
