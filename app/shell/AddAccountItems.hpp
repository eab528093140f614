#pragma once

#include "app/shell/ModelCommands.hpp"

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QWidget;

namespace qp {

class AppModel;

// The three add-account items, placed by the sidebar's add menu, the Mailbox
// menu and the Accounts settings: "Google…", "Microsoft (Outlook.com)…" and
// "Other Mail Account (IMAP)…". A sign-in item is enabled only when the build
// has its client id and no sign-in runs; the IMAP item only when no sign-in
// runs. The actions are added to `host` (a menu, or a view that shows them
// as buttons) and follow the model while it lives. A sign-in item without a
// client id tells why on hover (menus show their items' hover texts).
class AddAccountItems : public QObject {
    Q_OBJECT
public:
    AddAccountItems(AppModel& model, ModelCommands commands,
                    std::function<void(const QString& id)> openWindow, QWidget& host);

    QAction* google() const { return google_; }
    QAction* microsoft() const { return microsoft_; }
    QAction* imap() const { return imap_; }

    // Why a sign-in item stays disabled for the life of the process (its
    // client id is missing from this build), also its hover text; empty for
    // an item that can be used.
    QString unavailableReason(const QAction* item) const;

    static inline const QString googleTitle = QStringLiteral("Google…");
    static inline const QString microsoftTitle = QStringLiteral("Microsoft (Outlook.com)…");
    static inline const QString imapTitle = QStringLiteral("Other Mail Account (IMAP)…");

private:
    void update();

    QPointer<AppModel> model_;
    ModelCommands commands_;
    std::function<void(const QString&)> openWindow_;
    QAction* google_;
    QAction* microsoft_;
    QAction* imap_;
};

} // namespace qp
