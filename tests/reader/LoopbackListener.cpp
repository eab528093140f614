/*
 * Runs a small HTTP or HTTPS server on loopback for the web-view tests, plus helpers for a
 * certificate's SPKI pin and a one-pixel PNG. The constructor picks a plain or TLS server, wires
 * its connection signal and listens on a free port; each accepted socket goes to serve, which
 * buffers bytes and answers every complete request head with the same fixed 200 response. The
 * connection and request counters are only read by the tests, and setCacheControl changes later
 * answers because the header is built per request.
 */
#include "LoopbackListener.hpp"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdexcept>

namespace qp::test {

namespace {

// Throws rather than returning empty bytes, so a missing certificate or key stops the constructor
// instead of producing a server that fails every handshake.
QByteArray readAll(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return file.readAll();
}

} // namespace

// tls_ only records whether a TLS description was given; url uses it to pick the scheme.
LoopbackListener::LoopbackListener(QByteArray contentType, QByteArray body, const TLS* tls,
                                   QObject* parent)
    : QObject(parent), tls_(tls != nullptr), contentType_(std::move(contentType)),
      body_(std::move(body)) {
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(readAll(tls->certificate)));
        // The key file is read as an elliptic-curve key in QSslKey's default PEM encoding, so
        // another key type would not load.
        configuration.setPrivateKey(QSslKey(readAll(tls->key), QSsl::Ec));
        // The server asks for no client certificate.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        // A connection counts when it is accepted, before (and whether or not)
        // its handshake succeeds.
        connect(server.get(), &QSslServer::startedEncryptionHandshake, this,
                [this] { ++connections_; });
        // The handshake signal is connected through server.get() before the move, because server_
        // is typed as QTcpServer and cannot name the QSslServer signal.
        server_ = std::move(server);
        // With TLS, connections are already counted at handshake start; this handler only serves
        // sockets, draining the queue because one signal may cover several.
        connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
                serve(socket);
            }
        });
    } else {
        // Plain listeners count a connection when it is accepted, since there is no handshake to
        // count.
        server_ = std::make_unique<QTcpServer>();
        connect(server_.get(), &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
                ++connections_;
                serve(socket);
            }
        });
    }
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("cannot listen on loopback");
    }
}

LoopbackListener::~LoopbackListener() = default;

quint16 LoopbackListener::port() const {
    return server_->serverPort();
}

QString LoopbackListener::url(const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port())
        .arg(path);
}

// Parenting the socket to the listener ties its lifetime to the listener; the shared buffer,
// captured by the lambda, keeps a partial request head between readyRead calls, one buffer per
// socket.
void LoopbackListener::serve(QTcpSocket* socket) {
    socket->setParent(this);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // Answer each complete request head; bodies are not expected.
        qsizetype end;
        // Looping answers several pipelined heads that arrive in one read, and a head without its
        // blank line stays buffered until more bytes come.
        while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
            // end + 4 drops the head together with its terminating blank line; for "GET /
            // HTTP/1.1\r\n\r\n" end is 14, so 18 bytes go.
            buffer->remove(0, end + 4);
            ++requests_;
            // Content-Length lets the client find the end of the body on a kept-alive connection;
            // the Set-Cookie header gives the tests a cookie to look for in the cookie store.
            QByteArray response = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType_ +
                                  "\r\nContent-Length: " + QByteArray::number(body_.size()) +
                                  "\r\nSet-Cookie: tracked=1; Path=/\r\n"
                                  "Cache-Control: " +
                                  cacheControl_ + "\r\n\r\n" + body_;
            socket->write(response);
        }
    });
    // The socket deletes itself once the peer closes, not when the listener is destroyed.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

// Parses the PEM into an X509, DER-encodes its SubjectPublicKeyInfo, hashes that with SHA-256 and
// returns the digest in base64; input that is not a PEM certificate throws.
QByteArray spkiPin(const std::filesystem::path& certificate) {
    const QByteArray pem = readAll(certificate);
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!x509) {
        throw std::runtime_error("not a PEM certificate");
    }
    // A null output pointer makes i2d allocate the DER buffer itself, which OPENSSL_free releases
    // once hashed.
    unsigned char* der = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x509), &der);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // SHA-256 gives 32 bytes, so the base64 pin is 44 characters.
    EVP_Digest(der, static_cast<size_t>(length), digest, &digestLength, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    X509_free(x509);
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(digestLength))
        .toBase64();
}

// Decoded from base64 on each call; the image listeners serve it as their body.
QByteArray tinyPNG() {
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhf"
                                  "DwAChwGA60e6kgAAAABJRU5ErkJggg==");
}

} // namespace qp::test
