#include "app/reader/UrlOpener.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace qp {

namespace {

class DesktopUrlOpener : public UrlOpener {
public:
    void open(const URL& url) override {
        // Our URL text is already percent-encoded where it must be.
        QDesktopServices::openUrl(
            QUrl::fromEncoded(QByteArray::fromStdString(url.absoluteString()), QUrl::StrictMode));
    }
};

} // namespace

std::shared_ptr<UrlOpener> UrlOpener::desktop() {
    return std::make_shared<DesktopUrlOpener>();
}

} // namespace qp
