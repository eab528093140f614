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

// Quitting while work is still on its way to a server. A message being sent
// keeps its window until the send returns: the quit waits for it (and for a
// failure it shows to be read), then goes on. A changed draft asks first;
// once it is saved or discarded the quit goes on. The changes already
// queued get a short grace to end; what has still not reached a server then
// is named in a question, as a changed compose window is ("2 changes to
// alice@example.org haven't reached the server. Quit anyway?"), its count
// kept current while it is up. Quit Anyway quits now; Wait (the default,
// also Escape) quits once the changes have gone; when they go while the
// question is up, it closes and the application quits.
class QuitGuard : public QObject {
    Q_OBJECT
public:
    // How long queued changes may take to end before the user is asked.
    static constexpr std::chrono::seconds grace{3};

    // Where a quit the user asked for stands.
    enum class Stage {
        idle,      // no quit asked for
        sends,     // waiting for messages being sent
        grace,     // giving queued changes their grace
        asking,    // the question is up
        afterWait, // the user chose Wait: quits once the changes have gone
        windows,   // a window asked before closing: waiting for the answer
    };

    // Where the windows that refused to close stand.
    enum class Closing {
        deciding, // one still asks, saves or is about to close
        kept,     // one stays open (the user chose to keep it)
        closed,   // all have gone
    };

    struct Hooks {
        // The changes under way, per account.
        std::function<std::map<UUID, int>()> pending;
        // The accounts, to name them.
        std::function<std::vector<Account>()> accounts;
        // Whether a window is busy with work that closes it by itself (a
        // message being sent), or shows its outcome (the send's failure);
        // the quit waits for it. None: never.
        std::function<bool()> busy;
        // Closes the windows that may refuse (a changed draft asks first);
        // false when one refused.
        std::function<bool()> closeWindows;
        // What became of the windows that refused: once all have gone the
        // quit goes on; one kept open ends it. None: a refusal ends it.
        std::function<Closing()> closing;
        // Ends the application.
        std::function<void()> quit;
        // The window the question is shown over (may be none).
        std::function<QWidget*()> window;
    };

    explicit QuitGuard(Hooks hooks, QObject* parent = nullptr);

    // The user asked to quit (Ctrl+Q, or closing the last window). Returns
    // at once. After Wait it asks again at once.
    void request();
    // The open question, if any.
    QMessageBox* question() const;
    // Whether a listed account has changes under way.
    bool pending() const { return !listedPending().empty(); }
    // Whether a quit is under way without a question up: for sends, for a
    // window's answer, in the grace, or after Wait.
    bool waiting() const {
        return stage_ == Stage::sends || stage_ == Stage::grace || stage_ == Stage::afterWait ||
               stage_ == Stage::windows;
    }
    Stage stage() const { return stage_; }

    // The question's text for the changes of listed accounts; empty when
    // none of them has any.
    static QString questionText(const std::map<UUID, int>& pending,
                                const std::vector<Account>& accounts);

signals:
    void questionShown();

private:
    // Goes on with the quit: waits for sends, closes the windows, then quits
    // or gives the changes their grace.
    void proceed();
    // One look of the poll, by stage.
    void check();
    void ask();
    // Closes the question without an answer of the user's.
    void dismissQuestion();
    void answered(QMessageBox* box);
    void setStage(Stage stage);
    std::map<UUID, int> listedPending() const;

    Hooks hooks_;
    Stage stage_ = Stage::idle;
    QTimer poll_;
    QElapsedTimer since_;
    QPointer<QMessageBox> question_;
    // The open question's Quit Anyway.
    QPointer<QObject> quitAnyway_;
};

} // namespace qp
