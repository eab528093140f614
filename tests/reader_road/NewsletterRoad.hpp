#pragma once

// The road both programs walk: a newsletter with an HTTPS image, an HTTPS
// tracking pixel, an external script and an inline script that fetches, each
// pointing at its own loopback listener, opened in ReaderView. Nothing leaves
// the machine until "Load Remote Content"; then only the HTTPS image loads.
// (Plain-HTTP images are asked for over HTTPS by the sanitizer once remote
// content is allowed.)

#include "LoopbackListener.hpp"
#include "WebViewEnvironment.hpp"
#include "WebViewTestSupport.hpp"
#include "app/reader/ReaderView.hpp"
#include "app/reader/RemoteContentBanner.hpp"
#include "support/EventLoopWait.hpp"

#include <QPushButton>
#include <gtest/gtest.h>

namespace qp::test {

class Newsletter {
public:
    Newsletter()
        : tls_{webViewCertificates().server().certificate, webViewCertificates().server().key},
          httpsImage("image/png", tinyPNG(), &tls_), httpsTracker("image/png", tinyPNG(), &tls_),
          script("text/javascript", "/* */"), fetched("text/plain", "x") {}

    std::string html() const {
        return "<p>Newsletter</p><img src='" +
               httpsImage.url(QStringLiteral("/hero.png")).toStdString() +
               "' width='300' height='100'><img src='" +
               httpsTracker.url(QStringLiteral("/open.gif")).toStdString() +
               "' width='1' height='1'><script src='" + script.url().toStdString() +
               "'></script><script>fetch('" + fetched.url().toStdString() + "')</script>";
    }

    // The whole message, as a server holds it.
    std::string message(const std::string& to) const {
        return "From: news@example.com\r\nTo: " + to +
               "\r\nSubject: News\r\nMIME-Version: 1.0\r\n"
               "Content-Type: text/html; charset=utf-8\r\n\r\n" +
               html() + "\r\n";
    }

    // Opens `summary` in a reader on `model` and walks the road.
    void expectNothingLeavesUntilAsked(AppModel& model, const MessageSummary& summary) {
        ReaderView::Dependencies deps;
        deps.model = &model;
        deps.message = [summary](const std::string& id) -> std::optional<MessageSummary> {
            return id == summary.id ? std::optional<MessageSummary>(summary) : std::nullopt;
        };
        model.setPath({summary.id});
        ReaderView reader(std::move(deps), summary.id);
        auto* view = dynamic_cast<SecureMessageView*>(reader.body());
        ASSERT_TRUE(view);
        LoadCounter loads(view->page());
        showView(reader);

        ASSERT_TRUE(loads.waitFor(1));
        ASSERT_TRUE(reader.rendered());
        EXPECT_EQ(reader.rendered()->blockedRemoteImages, 1);
        EXPECT_EQ(reader.rendered()->trackers, 1);
        EXPECT_EQ(pageText(view->page()), QStringLiteral("Newsletter"));
        for (const LoopbackListener* listener : {&httpsImage, &httpsTracker, &script, &fetched}) {
            EXPECT_EQ(listener->connections(), 0) << listener->url().toStdString();
        }

        QPushButton* load = reader.banner()->loadButton();
        ASSERT_FALSE(load->isHidden());
        QTest::mouseClick(load, Qt::LeftButton);
        ASSERT_TRUE(loads.waitFor(2));
        EXPECT_TRUE(waitUntil([&] { return httpsImage.requests() >= 1; }, 20000));
        EXPECT_EQ(pageText(view->page()), QStringLiteral("Newsletter"));
        for (const LoopbackListener* listener : {&httpsTracker, &script, &fetched}) {
            EXPECT_EQ(listener->connections(), 0) << listener->url().toStdString();
        }
        EXPECT_TRUE(load->isHidden());
    }

private:
    LoopbackListener::TLS tls_;

public:
    LoopbackListener httpsImage;
    LoopbackListener httpsTracker;
    LoopbackListener script;
    LoopbackListener fetched;
};

} // namespace qp::test
