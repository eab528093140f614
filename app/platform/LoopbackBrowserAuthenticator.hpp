#pragma once

#include "app/model/WebAuthenticator.hpp"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace qp {

// Opens a URL in the user's browser; false when the desktop refused.
using UrlOpener = std::function<bool(const QUrl&)>;
// QDesktopServices::openUrl.
UrlOpener desktopUrlOpener();

class LoopbackRedirectSession;

// Browser sign-in for native apps (RFC 8252): the provider's page opens in
// the system browser, and the redirect comes back to a one-shot listener on
// the loopback interface at an ephemeral port. The browser shares the user's
// session (no private browsing can be asked for); PKCE S256 protects the code.
//
// While it waits, a small dialog offers Cancel. The listener takes only a GET
// on the exact redirect path with the expected state; anything else gets an
// error page and the wait goes on.
class LoopbackBrowserAuthenticator final : public WebAuthenticator {
public:
    struct Options {
        UrlOpener opener = desktopUrlOpener();
        // How long the user has to finish in the browser.
        std::chrono::milliseconds timeout = std::chrono::minutes(5);
        // How long one connection may take to send its request.
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(10);
        // The largest request head read; larger ones are refused.
        std::size_t maxRequestBytes = 16 * 1024;
        // The wait dialog (tests without a display turn it off).
        bool showDialog = true;
        QPointer<QWidget> dialogParent;
    };

    LoopbackBrowserAuthenticator();
    explicit LoopbackBrowserAuthenticator(Options options);

    // Listens on 127.0.0.1 at a free port; for a "localhost" redirect also on
    // [::1] at the same port when that is free. Throws
    // MailError::authFailed("Could not open the sign-in window.") when no port
    // can be had.
    std::unique_ptr<Session> start(const Redirect& redirect) override;

private:
    Options options_;
};

} // namespace qp
