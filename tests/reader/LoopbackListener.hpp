#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace qp::test {

// One HTTP (or, given a certificate, HTTPS) listener on an ephemeral loopback
// port, on the test's event loop. It counts TCP connections and complete
// requests, and answers every request with the given body.
class LoopbackListener : public QObject {
    Q_OBJECT
public:
    struct TLS {
        std::filesystem::path certificate;
        std::filesystem::path key;
    };

    explicit LoopbackListener(QByteArray contentType = "text/plain", QByteArray body = "ok",
                              const TLS* tls = nullptr, QObject* parent = nullptr);
    ~LoopbackListener() override;

    // The Cache-Control of every answer ("no-store" unless set).
    void setCacheControl(QByteArray value) { cacheControl_ = std::move(value); }

    int connections() const { return connections_; }
    int requests() const { return requests_; }
    quint16 port() const;
    // "http(s)://127.0.0.1:<port><path>".
    QString url(const QString& path = QStringLiteral("/")) const;

private:
    void serve(QTcpSocket* socket);

    std::unique_ptr<QTcpServer> server_;
    bool tls_ = false;
    QByteArray contentType_;
    QByteArray body_;
    QByteArray cacheControl_ = "no-store";
    int connections_ = 0;
    int requests_ = 0;
};

// The SPKI pin (base64 SHA-256 of the SubjectPublicKeyInfo) of a PEM
// certificate, as the web engine's --ignore-certificate-errors-spki-list takes it.
QByteArray spkiPin(const std::filesystem::path& certificate);

// A 1x1 transparent PNG.
QByteArray tinyPNG();

} // namespace qp::test
