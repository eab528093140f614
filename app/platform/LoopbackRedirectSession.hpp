#pragma once

#include "app/platform/LoopbackBrowserAuthenticator.hpp"

#include <QByteArray>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace qp {

// One browser sign-in's listener, dialog and wait. Lives on the GUI thread.
class LoopbackRedirectSession final : public QObject, public WebAuthenticator::Session {
public:
    // Takes over listeners already bound to their port.
    LoopbackRedirectSession(WebAuthenticator::Redirect redirect, int port,
                            std::vector<QTcpServer*> servers,
                            LoopbackBrowserAuthenticator::Options options);
    ~LoopbackRedirectSession() override;

    std::string redirectURI() const override;
    QCoro::Task<std::string> wait(URL url, std::string state) override;

    // Ends the wait as cancelled (the dialog's Cancel does this).
    void cancel();
    // The wait dialog while it is shown.
    QDialog* dialog() const { return dialog_; }

private:
    struct Ended {
        LoopbackRedirectSession* session;
        bool await_ready() const noexcept { return session->ended(); }
        void await_suspend(std::coroutine_handle<> waiting) { session->waiting_ = waiting; }
        void await_resume() const noexcept {}
    };

    bool ended() const { return result_.has_value() || error_ != nullptr; }
    void finish(std::optional<std::string> result, std::exception_ptr error);
    void accept(QTcpServer* server);
    void readRequest(QTcpSocket* socket);
    // True when the request head is the redirect this session waits for.
    bool isRedirect(const QByteArray& head, std::string& target) const;
    void answer(QTcpSocket* socket, bool accepted);
    void stopListening();

    WebAuthenticator::Redirect redirect_;
    int port_;
    std::vector<QTcpServer*> servers_;
    LoopbackBrowserAuthenticator::Options options_;
    std::string state_;
    QTimer deadline_;
    QPointer<QDialog> dialog_;
    std::optional<std::string> result_;
    std::exception_ptr error_;
    std::coroutine_handle<> waiting_;
};

} // namespace qp
