// A message document that bypasses the sanitizer asks for remote resources in
// every way HTML offers; the locked view must make no connection at all
// (blockAll) or only the HTTPS image (httpsImagesOnly). One loopback listener
// per element tells which element got through. A plain view given the same
// markup shows that each element does reach its listener when nothing stops it.
#include "LoopbackListener.hpp"
#include "WebViewEnvironment.hpp"
#include "WebViewTestSupport.hpp"
#include "support/EventLoopWait.hpp"

#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <gtest/gtest.h>
#include <memory>

namespace qp::test {
namespace {

struct Element {
    const char* name;
    bool https;
    const char* contentType;
    const char* markup; // %1 is the listener's URL
    // Whether an unlocked view reaches it on its own (no click, no idle time);
    // this engine resolves and preconnects nothing for a page that asks.
    bool plainViewConnects;
};

const Element elements[] = {
    {"img http", false, "image/png", "<img src='%1'>", true},
    {"img https", true, "image/png", "<img src='%1'>", true},
    {"srcset", false, "image/png", "<img srcset='%1 1x'>", true},
    {"css url", false, "image/png",
     "<div style=\"width:9px;height:9px;background-image:url('%1')\"></div>", true},
    {"css import", false, "text/css", "<style>@import url('%1');</style>", true},
    {"stylesheet", false, "text/css", "<link rel='stylesheet' href='%1'>", true},
    {"https stylesheet", true, "text/css", "<link rel='stylesheet' href='%1'>", true},
    {"preload", false, "text/css", "<link rel='preload' as='style' href='%1'>", true},
    {"prefetch", false, "text/plain", "<link rel='prefetch' href='%1'>", true},
    {"dns-prefetch", false, "text/plain", "<link rel='dns-prefetch' href='%1'>", false},
    {"preconnect", false, "text/plain", "<link rel='preconnect' href='%1'>", false},
    {"iframe", false, "text/html", "<iframe src='%1'></iframe>", true},
    {"https iframe", true, "text/html", "<iframe src='%1'></iframe>", true},
    {"video poster", false, "image/png", "<video poster='%1' width='9' height='9'></video>", true},
    {"script src", false, "text/javascript", "<script src='%1'></script>", true},
    {"inline fetch", false, "text/plain", "<script>fetch('%1', {mode: 'no-cors'})</script>", true},
    {"meta refresh", false, "text/html", "<meta http-equiv='refresh' content='0; url=%1'>", true},
};

using Listeners = std::vector<std::unique_ptr<LoopbackListener>>;

Listeners makeListeners() {
    const auto& certificates = webViewCertificates();
    const LoopbackListener::TLS tls{certificates.server().certificate, certificates.server().key};
    Listeners listeners;
    for (const Element& element : elements) {
        const QByteArray type(element.contentType);
        const QByteArray body = type == "image/png" ? tinyPNG() : QByteArray("/* */");
        listeners.push_back(
            std::make_unique<LoopbackListener>(type, body, element.https ? &tls : nullptr));
    }
    return listeners;
}

QString markup(const Listeners& listeners) {
    QString html = QStringLiteral("<!DOCTYPE html><html><head>");
    QString body;
    for (std::size_t i = 0; i < std::size(elements); ++i) {
        const QString piece = QString::fromLatin1(elements[i].markup).arg(listeners[i]->url());
        if (piece.startsWith(QStringLiteral("<link")) ||
            piece.startsWith(QStringLiteral("<meta"))) {
            html += piece;
        } else {
            body += piece;
        }
    }
    return html + QStringLiteral("</head><body><p>message</p>") + body +
           QStringLiteral("</body></html>");
}

std::size_t indexOf(std::string_view name) {
    for (std::size_t i = 0; i < std::size(elements); ++i) {
        if (name == elements[i].name) {
            return i;
        }
    }
    throw std::logic_error("no such element");
}

// Whether the locked page shows the HTTPS image (it decoded the listener's PNG).
bool httpsImageShown(QWebEnginePage* page) {
    return evaluate(page, QStringLiteral("Array.from(document.images).some(i => "
                                         "i.src.startsWith('https:') && i.naturalWidth == 1)"))
        .toBool();
}

class NoRequest : public testing::TestWithParam<bool> {};

TEST_P(NoRequest, OnlyWhatTheModeAllowsLeavesTheView) {
    const bool allowRemoteImages = GetParam();
    Listeners locked = makeListeners();
    Listeners plain = makeListeners();

    SecureMessageView view;
    showView(view);
    QSignalSpy cookies(view.profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded);
    LoadCounter loads(view.page());
    view.setContent(document(markup(locked)), allowRemoteImages, 1.0, {});

    // The control: an ordinary page of its own, scripts on.
    QWebEngineProfile plainProfile;
    QWebEnginePage plainPage(&plainProfile);
    QSignalSpy plainCookies(plainProfile.cookieStore(), &QWebEngineCookieStore::cookieAdded);
    plainPage.setHtml(markup(plain), QUrl(QStringLiteral("http://127.0.0.1/")));

    ASSERT_TRUE(loads.waitFor(1));
    const bool plainReachedAll = waitUntil(
        [&] {
            for (std::size_t i = 0; i < std::size(elements); ++i) {
                if (elements[i].plainViewConnects && plain[i]->connections() == 0) {
                    return false;
                }
            }
            return true;
        },
        30000);
    for (std::size_t i = 0; i < std::size(elements); ++i) {
        if (elements[i].plainViewConnects) {
            EXPECT_GT(plain[i]->connections(), 0) << "plain view: " << elements[i].name;
        }
    }
    ASSERT_TRUE(plainReachedAll);
    EXPECT_GT(plainCookies.count(), 0);

    const std::size_t httpsImage = indexOf("img https");
    if (allowRemoteImages) {
        EXPECT_TRUE(httpsImageShown(view.page()));
    }
    for (std::size_t i = 0; i < std::size(elements); ++i) {
        const bool allowed = allowRemoteImages && i == httpsImage;
        if (allowed) {
            EXPECT_GE(locked[i]->requests(), 1) << elements[i].name;
        } else {
            EXPECT_EQ(locked[i]->connections(), 0) << elements[i].name;
        }
    }
    EXPECT_EQ(cookies.count(), 0);
    // The refused refresh may report a failed load; the document stays.
    EXPECT_EQ(loads.succeeded(), 1) << "the document was reloaded or navigated";
    EXPECT_EQ(view.page()->url().scheme(), QStringLiteral("quillpost-message"));
    EXPECT_EQ(pageText(view.page()), QStringLiteral("message"));
}

INSTANTIATE_TEST_SUITE_P(Modes, NoRequest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "httpsImagesOnly" : "blockAll";
                         });

} // namespace
} // namespace qp::test
