/*
 * Binds the loopback listeners for one browser sign-in and hands them to a
 * LoopbackRedirectSession, which takes them over; desktopUrlOpener supplies the default way to
 * open the provider's page.
 */
#include "app/platform/LoopbackBrowserAuthenticator.hpp"

#include "app/platform/LoopbackRedirectSession.hpp"
#include "model/MailError.hpp"

#include <QDesktopServices>
#include <QHostAddress>
#include <QTcpServer>

namespace qp {

UrlOpener desktopUrlOpener() {
    return [](const QUrl& url) {
        return QDesktopServices::openUrl(url);
    };
}

LoopbackBrowserAuthenticator::LoopbackBrowserAuthenticator()
    : LoopbackBrowserAuthenticator(Options{}) {}

LoopbackBrowserAuthenticator::LoopbackBrowserAuthenticator(Options options)
    : options_(std::move(options)) {}

std::unique_ptr<WebAuthenticator::Session>
LoopbackBrowserAuthenticator::start(const Redirect& redirect) {
    std::vector<QTcpServer*> servers;
    auto* v4 = new QTcpServer();
    // Loopback only: no other machine can reach it (RFC 8252 section 8.3).
    if (!v4->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        delete v4;
        throw MailError::authFailed("Could not open the sign-in window.");
    }
    // Port 0 asked the system for a free port, so the real one is read back for the redirect URI
    // and the IPv6 listener.
    const int port = v4->serverPort();
    servers.push_back(v4);
    if (redirect.host == "localhost") {
        // A browser may try "localhost" over IPv6 first.
        auto* v6 = new QTcpServer();
        if (v6->listen(QHostAddress(QHostAddress::LocalHostIPv6), static_cast<quint16>(port))) {
            servers.push_back(v6);
        } else {
            // The IPv6 listener is optional: without it, the IPv4 one still serves the redirect.
            delete v6;
        }
    }
    return std::make_unique<LoopbackRedirectSession>(redirect, port, std::move(servers), options_);
}

} // namespace qp
