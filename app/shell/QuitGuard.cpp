#include "app/shell/QuitGuard.hpp"

#include "app/shell/Alerts.hpp"

#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

namespace qp {

namespace {

// How often the grace looks whether the queued changes have ended.
constexpr std::chrono::milliseconds kPollInterval{100};

} // namespace

QuitGuard::QuitGuard(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {
    poll_.setInterval(kPollInterval);
    connect(&poll_, &QTimer::timeout, this, &QuitGuard::check);
}

QMessageBox* QuitGuard::question() const {
    return question_;
}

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
    if (accountsNamed > 1) {
        const QString last = parts.takeLast();
        named = parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    }
    const QString verb =
        total == 1 ? QStringLiteral("hasn\u2019t") : QStringLiteral("haven\u2019t");
    const QString where =
        accountsNamed > 1 ? QStringLiteral("their servers") : QStringLiteral("the server");
    return named + QLatin1Char(' ') + verb + QStringLiteral(" reached ") + where +
           QStringLiteral(". Quit anyway?");
}

std::map<UUID, int> QuitGuard::listedPending() const {
    std::map<UUID, int> listed;
    const auto pending = hooks_.pending();
    for (const Account& account : hooks_.accounts()) {
        if (const auto found = pending.find(account.id); found != pending.end()) {
            listed.insert(*found);
        }
    }
    return listed;
}

void QuitGuard::request() {
    if (poll_.isActive() || question_) {
        return;
    }
    if (hooks_.closeWindows && !hooks_.closeWindows()) {
        return;
    }
    if (listedPending().empty()) {
        hooks_.quit();
        return;
    }
    since_.start();
    poll_.start();
}

void QuitGuard::check() {
    if (listedPending().empty()) {
        poll_.stop();
        hooks_.quit();
        return;
    }
    if (since_.elapsed() >= std::chrono::milliseconds(grace).count()) {
        poll_.stop();
        ask();
    }
}

void QuitGuard::ask() {
    const QString text = questionText(listedPending(), hooks_.accounts());
    if (text.isEmpty()) {
        hooks_.quit();
        return;
    }
    QMessageBox* box = makeAlert(hooks_.window ? hooks_.window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Quit Quillpost"));
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setInformativeText(
        QStringLiteral("Quillpost keeps trying while it runs. If you quit now, these changes "
                       "are lost."));
    QPushButton* quitAnyway =
        box->addButton(QStringLiteral("Quit Anyway"), QMessageBox::DestructiveRole);
    QPushButton* wait = box->addButton(QStringLiteral("Wait"), QMessageBox::RejectRole);
    box->setDefaultButton(wait);
    box->setEscapeButton(wait);
    connect(box, &QMessageBox::finished, this, [this, box, quitAnyway] {
        // Answered: a new quit may ask again, even before the box is deleted.
        question_ = nullptr;
        if (box->clickedButton() == quitAnyway) {
            hooks_.quit();
        }
    });
    question_ = box;
    box->open();
    emit questionShown();
}

} // namespace qp
