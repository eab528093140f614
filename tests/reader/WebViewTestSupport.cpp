#include "WebViewTestSupport.hpp"

#include "support/WindowWait.hpp"

#include <QWebEngineScript>
#include <memory>
#include <optional>

namespace qp::test {

QString pageText(QWebEnginePage* page) {
    const QVariant text =
        evaluate(page, QStringLiteral("document.body ? document.body.innerText : ''"));
    return text.isValid() ? text.toString() : QStringLiteral("<no answer>");
}

QVariant evaluate(QWebEnginePage* page, const QString& script) {
    // Shared with the callback: an answer given up on may still come, as late
    // as when the page goes.
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                        [result](const QVariant& value) { *result = value; });
    (void)waitUntil([&] { return result->has_value(); }, 10000);
    return result->value_or(QVariant());
}

void showView(QWidget& widget) {
    widget.resize(800, 600);
    widget.show();
    if (!waitExposed(widget)) {
        throw std::runtime_error("window not exposed");
    }
}

} // namespace qp::test
