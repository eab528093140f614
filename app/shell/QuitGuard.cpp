/*
 * Carries a quit request through the stages held in stage_, with a 100 ms timer polling while any
 * stage but idle is set. proceed tries the hooks in a fixed order: sends still busy, then windows
 * that may refuse to close, then changes still pending. check is the timer's tick and moves each
 * stage on. ask puts up a non-blocking message box, and answered takes its result. The hooks are
 * read again on every look, so the counts and the account names shown stay current.
 */
#include "app/shell/QuitGuard.hpp"

#include "app/shell/Alerts.hpp"

#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

namespace qp {

namespace {

// How often a quit under way looks whether what it waits for has ended.
constexpr std::chrono::milliseconds kPollInterval{100};

} // namespace

QuitGuard::QuitGuard(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {
    // Only the interval is set here; setStage starts and stops the timer, so it runs just while a
    // quit is under way.
    poll_.setInterval(kPollInterval);
    connect(&poll_, &QTimer::timeout, this, &QuitGuard::check);
}

QMessageBox* QuitGuard::question() const {
    return question_;
}

// Accounts are named in the order of `accounts`. An account missing from `pending`, or with a
// count of zero or less, is skipped. Example: {a: 2, b: 1} gives "2 changes to a and 1 change to b
// haven't reached their servers. Quit anyway?"; {a: 1} alone gives "1 change to a hasn't reached
// the server. Quit anyway?".
QString QuitGuard::questionText(const std::map<UUID, int>& pending,
                                const std::vector<Account>& accounts) {
    QStringList parts;
    int total = 0;
    for (const Account& account : accounts) {
        const auto found = pending.find(account.id);
        if (found == pending.end() || found->second <= 0) {
            continue;
        }
        total += found->second;
        // Locale digits, such as grouping in 1,200; the single-change text writes its "1"
        // directly.
        const QString count = QLocale().toString(found->second);
        parts << (found->second == 1 ? QStringLiteral("1 change to %1")
                                     : QStringLiteral("%1 changes to %2").arg(count))
                     .arg(QString::fromStdString(account.email));
    }
    if (parts.isEmpty()) {
        return {};
    }
    const auto accountsNamed = parts.size();
    QString named = parts.first();
    // With three parts this gives "A, B and C": the last one is taken off and joined with "and".
    if (accountsNamed > 1) {
        const QString last = parts.takeLast();
        named = parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    }
    // The verb follows the total count of changes, not the number of accounts: two accounts with
    // one change each give "haven't".
    const QString verb =
        total == 1 ? QStringLiteral("hasn\u2019t") : QStringLiteral("haven\u2019t");
    const QString where =
        accountsNamed > 1 ? QStringLiteral("their servers") : QStringLiteral("the server");
    return named + QLatin1Char(' ') + verb + QStringLiteral(" reached ") + where +
           QStringLiteral(". Quit anyway?");
}

// Only accounts that hooks_.accounts() returns, and that have a positive count, are kept, so
// changes of any other account never hold a quit back. Both hooks are called without a check, so
// they must be set.
std::map<UUID, int> QuitGuard::listedPending() const {
    std::map<UUID, int> listed;
    const auto pending = hooks_.pending();
    for (const Account& account : hooks_.accounts()) {
        if (const auto found = pending.find(account.id);
            found != pending.end() && found->second > 0) {
            listed.insert(*found);
        }
    }
    return listed;
}

// Keeps the rule that the poll runs exactly while the stage is not idle. A running timer is not
// restarted, so its rhythm is kept across stage changes.
void QuitGuard::setStage(Stage stage) {
    stage_ = stage;
    if (stage == Stage::idle) {
        poll_.stop();
    } else if (!poll_.isActive()) {
        poll_.start();
    }
}

void QuitGuard::request() {
    switch (stage_) {
    case Stage::idle:
        proceed();
        return;
    case Stage::afterWait:
        // Asked again while waiting: the question, at once.
        ask();
        return;
    case Stage::sends:
    case Stage::windows:
    case Stage::grace:
    // A quit is already under way in these stages, so a repeated request adds nothing.
    case Stage::asking:
        return;
    }
}

void QuitGuard::proceed() {
    // A window sending its message refuses to close until the send returns;
    // the quit is not dropped for it, it waits.
    if (hooks_.busy && hooks_.busy()) {
        setStage(Stage::sends);
        return;
    }
    // When no closing hook is set, a refusal goes back to idle, which drops this quit.
    if (hooks_.closeWindows && !hooks_.closeWindows()) {
        // A changed draft asks first; its answer decides whether the quit
        // goes on.
        setStage(hooks_.closing ? Stage::windows : Stage::idle);
        return;
    }
    if (listedPending().empty()) {
        setStage(Stage::idle);
        hooks_.quit();
        return;
    }
    // The grace is measured from here; check compares it against `grace` on each tick.
    since_.start();
    setStage(Stage::grace);
}

void QuitGuard::check() {
    switch (stage_) {
    case Stage::idle:
        poll_.stop();
        return;
    case Stage::sends:
        // A missing busy hook counts as "not busy".
        if (!hooks_.busy || !hooks_.busy()) {
            // Idle first, so that proceed runs its checks again from the start and sets the next
            // stage itself.
            setStage(Stage::idle);
            proceed();
        }
        return;
    case Stage::windows:
        // The windows stage is only entered when hooks_.closing is set (see proceed), so it is
        // called here without a check.
        switch (hooks_.closing()) {
        case Closing::deciding:
            return;
        case Closing::kept:
            setStage(Stage::idle);
            return;
        case Closing::closed:
            setStage(Stage::idle);
            proceed();
            return;
        }
        return;
    case Stage::grace:
        if (listedPending().empty()) {
            setStage(Stage::idle);
            proceed();
        } else if (since_.elapsed() >= std::chrono::milliseconds(grace).count()) {
            ask();
        }
        return;
    case Stage::asking: {
        // question_ is a QPointer, so it reads null once the box has been deleted.
        if (!question_) {
            // Gone with the window it was shown over.
            setStage(Stage::idle);
            return;
        }
        const auto listed = listedPending();
        if (listed.empty()) {
            // The user asked to quit and nothing is left to lose: the
            // question has no more reason to be.
            dismissQuestion();
            setStage(Stage::idle);
            proceed();
            return;
        }
        const QString text = questionText(listed, hooks_.accounts());
        // Compared first, so the box is only touched when a count or an account has changed.
        if (question_->text() != text) {
            question_->setText(text);
        }
        return;
    }
    case Stage::afterWait:
        if (listedPending().empty()) {
            setStage(Stage::idle);
            proceed();
        }
        return;
    }
}

void QuitGuard::ask() {
    const auto listed = listedPending();
    const QString text = questionText(listed, hooks_.accounts());
    // Empty text means no listed account has changes left, so the quit goes on without a question.
    if (text.isEmpty()) {
        setStage(Stage::idle);
        proceed();
        return;
    }
    QMessageBox* box = makeAlert(hooks_.window ? hooks_.window() : nullptr);
    // The box deletes itself after it closes; question_ and quitAnyway_, as QPointers, then read
    // null.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal when shown over a window, otherwise it blocks the whole application.
    box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Quit Quillpost"));
    // Plain text, so addresses and other data are shown exactly as written.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setInformativeText(
        QStringLiteral("Quillpost keeps trying while it runs. If you quit now, these changes "
                       "are lost."));
    QPushButton* quitAnyway =
        box->addButton(QStringLiteral("Quit Anyway"), QMessageBox::DestructiveRole);
    QPushButton* wait = box->addButton(QStringLiteral("Wait"), QMessageBox::RejectRole);
    // Enter and Escape both choose Wait, so no key press loses changes by accident.
    box->setDefaultButton(wait);
    box->setEscapeButton(wait);
    // finished fires for each way the box ends: either button, Escape or closing its window.
    connect(box, &QMessageBox::finished, this, [this, box] { answered(box); });
    question_ = box;
    quitAnyway_ = quitAnyway;
    setStage(Stage::asking);
    // open() returns at once, which keeps request() non-blocking.
    box->open();
    emit questionShown();
}

void QuitGuard::answered(QMessageBox* box) {
    // Answered: a new quit may ask again, even before the box is deleted.
    question_ = nullptr;
    // Null when the box closed without a button.
    QAbstractButton* clicked = box->clickedButton();
    if (clicked && clicked == quitAnyway_) {
        setStage(Stage::idle);
        hooks_.quit();
        return;
    }
    // Wait, Escape or the question's own close: the quit the user asked for
    // still happens, once the changes have gone (perhaps already).
    setStage(Stage::afterWait);
    // Looks at once, so changes that have already gone lead to a quit now rather than on the next
    // tick.
    check();
}

void QuitGuard::dismissQuestion() {
    QMessageBox* box = question_;
    question_ = nullptr;
    if (!box) {
        return;
    }
    // Disconnected before close(): closing the dialog would otherwise emit finished, and answered
    // would move the quit to afterWait while the caller sets idle and proceeds.
    disconnect(box, &QMessageBox::finished, this, nullptr);
    box->close();
}

} // namespace qp
