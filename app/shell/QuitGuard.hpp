#pragma once

#include "model/Account.hpp"
#include "util/UUID.hpp"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <vector>

class QMessageBox;
class QWidget;

namespace qp {

// Quitting while changes are still on their way to a server. The calls
// already queued get a short grace to end; what has still not reached a
// server then is named in a question, as a changed compose window is
// ("2 changes to alice@example.org haven't reached the server. Quit
// anyway?"), with Wait as the default. Wait keeps the application and its
// calls running; quitting anyway is the user's choice.
class QuitGuard : public QObject {
    Q_OBJECT
public:
    // How long queued changes may take to end before the user is asked.
    static constexpr std::chrono::seconds grace{3};

    struct Hooks {
        // The changes under way, per account.
        std::function<std::map<UUID, int>()> pending;
        // The accounts, to name them.
        std::function<std::vector<Account>()> accounts;
        // Closes the windows that may refuse (a changed draft asks first);
        // false when one refused, and then nothing quits.
        std::function<bool()> closeWindows;
        // Ends the application.
        std::function<void()> quit;
        // The window the question is shown over (may be none).
        std::function<QWidget*()> window;
    };

    explicit QuitGuard(Hooks hooks, QObject* parent = nullptr);

    // The user asked to quit (Ctrl+Q). Returns at once.
    void request();
    // The open question, if any.
    QMessageBox* question() const;
    // Whether a listed account has changes under way.
    bool pending() const { return !listedPending().empty(); }
    // Whether the grace is running.
    bool waiting() const { return poll_.isActive(); }

    // The question's text for the changes of listed accounts; empty when
    // none of them has any.
    static QString questionText(const std::map<UUID, int>& pending,
                                const std::vector<Account>& accounts);

signals:
    void questionShown();

private:
    void check();
    void ask();
    std::map<UUID, int> listedPending() const;

    Hooks hooks_;
    QTimer poll_;
    QElapsedTimer since_;
    QPointer<QMessageBox> question_;
};

} // namespace qp
