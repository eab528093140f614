#pragma once

#include "util/URL.hpp"

#include <QCoro/QCoroTask>
#include <memory>
#include <string>

namespace qp {

// Shows a provider's sign-in page and hands back the redirect it ends with.
// The desktop form opens the system browser and listens on loopback for the
// redirect (app/platform); tests put in their own.
class WebAuthenticator {
public:
    // Where the provider sends the browser back: "http://<host>:<port><path>".
    struct Redirect {
        std::string host;
        std::string path;
    };

    // One sign-in: first the redirect URI to put into the authorization URL,
    // then the wait for the redirect itself.
    class Session {
    public:
        virtual ~Session() = default;
        // The exact redirect URI this session answers on.
        virtual std::string redirectURI() const = 0;
        // Shows `url` and waits for the redirect that carries `state`; returns
        // the redirect's full URL. Throws MailError::cancelled (the user gave
        // up, or the wait ran out) or MailError::authFailed("Could not open the
        // sign-in window."). Call once; await it on the GUI thread.
        virtual QCoro::Task<std::string> wait(URL url, std::string state) = 0;
    };

    virtual ~WebAuthenticator() = default;

    // Gets ready to receive one redirect. Throws when it cannot.
    virtual std::unique_ptr<Session> start(const Redirect& redirect) = 0;
};

} // namespace qp
