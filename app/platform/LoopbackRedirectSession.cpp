/*
 * Runs one loopback sign-in. wait() opens the provider's page and an optional Cancel dialog, then
 * suspends until finish() records either the redirect URL or an error. Each connection's request
 * head is buffered up to a limit, checked against the path and state, and answered with a static
 * page; the first match ends the session.
 */
#include "app/platform/LoopbackRedirectSession.hpp"

#include "model/MailError.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>

namespace qp {

namespace {

constexpr char kNoWindow[] = "Could not open the sign-in window.";

constexpr char kSignedInPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quillpost</title></head>"
    "<body><p>You're signed in. You can close this tab and return to Quillpost.</p>"
    "</body></html>";
constexpr char kRefusedPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quillpost</title></head>"
    "<body><p>This address isn't part of the sign-in that Quillpost is waiting for.</p>"
    "</body></html>";

// The status line is 200 or 400, and Content-Length is the chosen page's byte count, so the
// browser needs nothing more before the connection closes.
QByteArray response(bool accepted) {
    const QByteArray body = accepted ? kSignedInPage : kRefusedPage;
    QByteArray head = accepted ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 400 Bad Request\r\n";
    // Static pages, never kept by the browser, never handing the address
    // (which carries the code) to anyone else.
    head += "Content-Type: text/html; charset=utf-8\r\n"
            "Cache-Control: no-store\r\n"
            "Referrer-Policy: no-referrer\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Connection: close\r\n"
            "Content-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n";
    return head + body;
}

// The first value of `name` in the target's query; none when missing.
std::optional<std::string> queryValue(const std::string& target, std::string_view name) {
    // The target holds only a path and query, so a fixed origin is prefixed to let the URL parser
    // read the query.
    const auto url = URL::parse("http://127.0.0.1" + target);
    if (!url) {
        return std::nullopt;
    }
    for (const auto& item : url->queryItems()) {
        if (item.name == name) {
            return item.value;
        }
    }
    return std::nullopt;
}

} // namespace

LoopbackRedirectSession::LoopbackRedirectSession(WebAuthenticator::Redirect redirect, int port,
                                                 std::vector<QTcpServer*> servers,
                                                 LoopbackBrowserAuthenticator::Options options)
    : redirect_(std::move(redirect)), port_(port), servers_(std::move(servers)),
      options_(std::move(options)) {
    for (QTcpServer* server : servers_) {
        server->setParent(this);
        connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
    }
    deadline_.setSingleShot(true);
    // Running out of time ends the wait the same way as the dialog's Cancel.
    connect(&deadline_, &QTimer::timeout, this,
            [this] { finish(std::nullopt, std::make_exception_ptr(MailError::cancelled())); });
}

LoopbackRedirectSession::~LoopbackRedirectSession() {
    stopListening();
}

std::string LoopbackRedirectSession::redirectURI() const {
    return "http://" + redirect_.host + ":" + std::to_string(port_) + redirect_.path;
}

QCoro::Task<std::string> LoopbackRedirectSession::wait(URL url, std::string state) {
    state_ = std::move(state);
    const QUrl page =
        QUrl::fromEncoded(QByteArray::fromStdString(url.absoluteString()), QUrl::StrictMode);
    // A missing opener, an address QUrl rejects in strict mode, or a refused open all fail here,
    // before the deadline starts.
    if (!options_.opener || !page.isValid() || !options_.opener(page)) {
        stopListening();
        throw MailError::authFailed(kNoWindow);
    }
    deadline_.start(options_.timeout);
    if (options_.showDialog && !ended()) {
        auto* dialog = new QDialog(options_.dialogParent);
        dialog->setWindowTitle(QObject::tr("Sign In"));
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(new QLabel(
            QObject::tr("Continue in your browser to sign in. This window closes when you are "
                        "done."),
            dialog));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        // Rejecting the dialog, by Cancel or by closing its window, cancels the wait.
        connect(dialog, &QDialog::rejected, this, &LoopbackRedirectSession::cancel);
        dialog_ = dialog;
        dialog->show();
    }
    // Suspends until finish() queues the resume; if the session has already ended, it does not
    // suspend.
    co_await Ended{this};
    stopListening();
    if (error_) {
        std::rethrow_exception(error_);
    }
    co_return std::string(*result_);
}

void LoopbackRedirectSession::cancel() {
    finish(std::nullopt, std::make_exception_ptr(MailError::cancelled()));
}

void LoopbackRedirectSession::finish(std::optional<std::string> result, std::exception_ptr error) {
    // The first outcome wins; a later redirect, cancel or timeout is ignored.
    if (ended()) {
        return;
    }
    result_ = std::move(result);
    error_ = error;
    deadline_.stop();
    // The coroutine is resumed on a later event-loop turn, after the calling socket, timer or
    // dialog handler has returned. Exchanging waiting_ for an empty handle means it is resumed
    // only once.
    if (auto waiting = std::exchange(waiting_, {})) {
        QMetaObject::invokeMethod(
            this, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }
}

void LoopbackRedirectSession::accept(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        // Owned by the session, so answered sockets outlive the listener.
        socket->setParent(this);
        if (ended()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            // Reads at most one byte past maxRequestBytes in total, so an oversized head shows up
            // without reading more; e.g. with 16384 allowed and 16000 held, at most 385 more are
            // read.
            head->append(
                socket->read(static_cast<qint64>(options_.maxRequestBytes) + 1 - head->size()));
            if (head->contains("\r\n\r\n")) {
                readRequest(socket);
                std::string target;
                // The path and state must both match; a refused request still gets an answer, and
                // the wait goes on.
                const bool match = !ended() && isRedirect(*head, target);
                answer(socket, match);
                if (match) {
                    finish("http://" + redirect_.host + ":" + std::to_string(port_) + target,
                           nullptr);
                }
            } else if (static_cast<std::size_t>(head->size()) > options_.maxRequestBytes) {
                // No blank line arrived within the limit, so the request is refused with the error
                // page.
                answer(socket, false);
            }
        });
        // A connection that says nothing in time is dropped.
        QTimer::singleShot(options_.requestTimeout, socket, [socket] { socket->abort(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackRedirectSession::readRequest(QTcpSocket* socket) {
    // The head is all that is read; nothing more is taken from this socket.
    disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
}

bool LoopbackRedirectSession::isRedirect(const QByteArray& head, std::string& target) const {
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QList<QByteArray> parts = head.left(lineEnd).split(' ');
    // Needs exactly three space-separated parts, e.g. "GET /callback?state=y HTTP/1.1"; a target
    // not starting with '/' is refused.
    if (parts.size() != 3 || parts[0] != "GET" || !parts[2].startsWith("HTTP/1.") ||
        !parts[1].startsWith('/')) {
        return false;
    }
    target = parts[1].toStdString();
    // Compared without the query; with no '?', find returns npos and the whole target is the path.
    const std::string path = target.substr(0, target.find('?'));
    if (path != redirect_.path) {
        return false;
    }
    const auto state = queryValue(target, "state");
    // An empty expected state never matches, so no request can end the wait before wait() has
    // stored one.
    return state && !state_.empty() && *state == state_;
}

void LoopbackRedirectSession::answer(QTcpSocket* socket, bool accepted) {
    // flush sends the bytes before disconnectFromHost closes the connection; the disconnected
    // signal then deletes the socket.
    socket->write(response(accepted));
    socket->flush();
    socket->disconnectFromHost();
}

void LoopbackRedirectSession::stopListening() {
    deadline_.stop();
    for (QTcpServer* server : servers_) {
        server->close();
    }
    if (dialog_) {
        // Closed without reporting a rejection.
        dialog_->disconnect(this);
        dialog_->hide();
        dialog_->deleteLater();
        dialog_.clear();
    }
}

} // namespace qp
