// The web-view tests need the message schemes registered before the
// application object exists, one application for the whole program, and the
// HTTPS listeners' key accepted by the engine, which reads its flags once.
#include "LoopbackListener.hpp"
#include "WebViewEnvironment.hpp"
#include "app/reader/MessageEngine.hpp"
#include "app/reader/SceneGraphBackend.hpp"

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

namespace {
std::unique_ptr<qp::test::TestCertificates> certificates;
}

const qp::test::TestCertificates& qp::test::webViewCertificates() {
    return *certificates;
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS(); // listing needs no display
    }
    certificates = std::make_unique<qp::test::TestCertificates>();
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --ignore-certificate-errors-spki-list=" +
             qp::test::spkiPin(certificates->server().certificate);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);

    qp::prepareMessageEngine();
    QApplication app(argc, argv);
    // As the app's first message view does, before any view of a test.
    qp::SceneGraphBackend::choose();
    const int result = RUN_ALL_TESTS();
    certificates.reset();
    return result;
}
