// The message view shows one document and nothing in a frame inside it,
// whatever the markup asks for: fed documents that never saw the sanitizer,
// no subframe holds a document once the document has loaded, nothing a
// subframe would load reaches the network, and the document's own HTTPS
// image still loads.
#include "LoopbackListener.hpp"
#include "WebViewEnvironment.hpp"
#include "WebViewTestSupport.hpp"
#include "support/EventLoopWait.hpp"

#include <QWebEngineScript>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

struct Frame {
    const char* name;
    // %1 is the message's own image, %2 the image inside the frame.
    const char* markup;
};

const Frame frames[] = {
    {"srcdoc", "<p>message</p><img src='%1'><iframe srcdoc=\"<img src='%2'>\"></iframe>"},
    {"srcdoc first", "<iframe srcdoc=\"<img src='%2'>\"></iframe><p>message</p><img src='%1'>"},
    {"nested srcdoc", "<p>message</p><img src='%1'>"
                      "<iframe srcdoc=\"<iframe srcdoc='<img src=&quot;%2&quot;>'></iframe>\">"
                      "</iframe>"},
    {"srcdoc under the document's own CSP",
     "<meta http-equiv='Content-Security-Policy' content=\"script-src 'none'\">"
     "<p>message</p><img src='%1'><iframe srcdoc=\"<img src='%2'>\"></iframe>"},
    {"srcdoc in a closed shadow root",
     "<p>message</p><img src='%1'><div><template shadowroot='closed'>"
     "<iframe srcdoc=\"<img src='%2'>\"></iframe></template></div>"},
    {"srcdoc in a closed shadow root, by mode",
     "<p>message</p><img src='%1'><div><template shadowrootmode='closed'>"
     "<iframe srcdoc=\"<img src='%2'>\"></iframe></template></div>"},
    {"srcdoc in upper case", "<p>message</p><img src='%1'><IFRAME SRCDOC=\"<img src='%2'>\">"
                             "</IFRAME>"},
    {"frame of the image itself", "<p>message</p><img src='%1'><iframe src='%2'></iframe>"},
    {"srcdoc in an open shadow root",
     "<p>message</p><img src='%1'><div><template shadowroot='open'>"
     "<iframe srcdoc=\"<img src='%2'>\"></iframe></template></div>"},
    {"srcdoc in a template", "<p>message</p><img src='%1'>"
                             "<template><iframe srcdoc=\"<img src='%2'>\"></iframe></template>"},
    {"object", "<p>message</p><img src='%1'>"
               "<object type='text/html' data=\"data:text/html,<img src='%2'>\"></object>"},
    {"embed", "<p>message</p><img src='%1'>"
              "<embed type='text/html' src=\"data:text/html,<img src='%2'>\">"},
    {"data iframe", "<p>message</p><img src='%1'><iframe src=\"data:text/html,<img src='%2'>\">"
                    "</iframe>"},
    {"frameset", "<frameset><frame src=\"data:text/html,<img src='%2'>\"></frameset>"},
    {"frameset of srcdoc", "<frameset><frame srcdoc=\"<img src='%2'>\"></frameset>"},
};

void PrintTo(const Frame& frame, std::ostream* out) {
    *out << frame.name;
}

class Subframes : public testing::TestWithParam<Frame> {};

TEST_P(Subframes, NoneIsMadeAndNothingOfOneLoads) {
    const auto& certificates = webViewCertificates();
    const LoopbackListener::TLS tls{certificates.server().certificate, certificates.server().key};
    LoopbackListener message("image/png", tinyPNG(), &tls);
    LoopbackListener framed("image/png", tinyPNG(), &tls);

    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    const QString html =
        QString::fromLatin1(GetParam().markup).arg(message.url(), framed.url(QStringLiteral("/f")));
    view.setContent(document(html), true, 1.0, {});
    ASSERT_TRUE(loads.waitFor(1));

    // A frame may be left in the document, but empty: it never held a
    // document of its own. (Frames inside a shadow tree are not listed here;
    // the listener shows that they loaded nothing.)
    const QString frames =
        evaluate(view.page(),
                 QStringLiteral("Array.from({length: window.frames.length}, (_, i) => {"
                                "  try {"
                                "    const d = window.frames[i].document;"
                                "    return d.URL + ' ' + d.getElementsByTagName('*').length;"
                                "  } catch (e) { return 'unreadable'; }"
                                "}).filter((f) => f !== 'about:blank 3').join(', ')"))
            .toString();
    EXPECT_EQ(frames, QString()) << frames.toStdString();
    EXPECT_EQ(framed.connections(), 0);
    if (QString::fromLatin1(GetParam().markup).contains(QStringLiteral("%1"))) {
        EXPECT_TRUE(pageText(view.page()).startsWith(QStringLiteral("message")));
        EXPECT_TRUE(waitUntil([&] { return message.requests() > 0; }, 10000));
    }
}

// A byte order mark outranks the charset the view declares: a UTF-16
// document's frame is found all the same, and its text reads right.
TEST(Subframes, NoneInAUtf16Document) {
    const auto& certificates = webViewCertificates();
    const LoopbackListener::TLS tls{certificates.server().certificate, certificates.server().key};
    LoopbackListener framed("image/png", tinyPNG(), &tls);
    SecureMessageView view;
    showView(view);
    LoadCounter loads(view.page());
    const QString html =
        QStringLiteral("<p>m\u00e9ssage</p><iframe srcdoc=\"<img src='%1'>\"></iframe>")
            .arg(framed.url());
    std::string bytes = "\xFF\xFE";
    bytes.append(reinterpret_cast<const char*>(html.utf16()),
                 static_cast<std::size_t>(html.size()) * 2);
    SanitizedHTML content;
    content.document = bytes;
    view.setContent(content, true, 1.0, {});
    ASSERT_TRUE(loads.waitFor(1));
    EXPECT_EQ(pageText(view.page()), QStringLiteral("m\u00e9ssage"));
    runFor(1000);
    EXPECT_EQ(framed.connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(Markup, Subframes, testing::ValuesIn(frames),
                         [](const testing::TestParamInfo<Frame>& info) {
                             std::string name;
                             for (const char c : std::string_view(info.param.name)) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) {
                                     name += c;
                                 }
                             }
                             return name;
                         });

} // namespace
} // namespace qp::test
