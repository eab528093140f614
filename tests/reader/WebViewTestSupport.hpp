#pragma once

#include "html/SanitizedHTML.hpp"
#include "reader/SecureMessageView.hpp"

#include <QSignalSpy>
#include <QString>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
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
          started(page, &QWebEnginePage::loadStarted) {}

    // Waits until `count` loads have finished; the last one's result.
    bool waitFor(int count, int timeoutMs = 30000) {
        return QTest::qWaitFor([&] { return finished.count() >= count; }, timeoutMs) &&
               finished.at(count - 1).at(0).toBool();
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
};

// The page's visible text, read in the engine's isolated world (page scripts
// stay off).
QString pageText(QWebEnginePage* page);

// Shows a view at a fixed size and waits until its window is exposed.
void showView(QWidget& widget);

} // namespace qp::test
