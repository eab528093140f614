#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace qp {

// One Quillpost per user. The first instance listens on a local socket that
// only its user can open, in the user's runtime folder; a later start
// connects, asks it to show its main window, and exits. A socket left by an
// instance that died is removed. A lock file makes the check-and-listen one
// step, so two starts at once cannot both become the first.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,    // listening: this process is the instance
        handedOver, // a running instance was asked to show itself
        failed,     // neither: no runtime folder, or the socket cannot be made
    };

    // `socketPath`: a full path; see defaultSocketPath.
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // "$XDG_RUNTIME_DIR/<app id>.socket" (Qt's runtime location, private to
    // the user, when the variable is unset).
    static QString defaultSocketPath(const QString& appID);

    Role start();
    // Stops listening and removes the socket (before a relaunch).
    void stop();
    bool isListening() const;
    const QString& socketPath() const { return socketPath_; }

    // The request a second start sends, and the answer it waits for.
    static constexpr const char* showRequest = "show\n";
    static constexpr const char* acknowledgement = "ok\n";

signals:
    // A second start asked for the main window.
    void showRequested();

private:
    bool handOver();
    void acceptConnections();

    QString socketPath_;
    QLocalServer* server_ = nullptr;
};

} // namespace qp
