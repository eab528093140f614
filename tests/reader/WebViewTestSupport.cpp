#include "WebViewTestSupport.hpp"

#include <QWebEngineScript>
#include <optional>

namespace qp::test {

QString pageText(QWebEnginePage* page) {
    std::optional<QString> text;
    page->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                        QWebEngineScript::ApplicationWorld,
                        [&text](const QVariant& value) { text = value.toString(); });
    (void)QTest::qWaitFor([&] { return text.has_value(); }, 10000);
    return text.value_or(QStringLiteral("<no answer>"));
}

void showView(QWidget& widget) {
    widget.resize(800, 600);
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget)) {
        throw std::runtime_error("window not exposed");
    }
}

} // namespace qp::test
