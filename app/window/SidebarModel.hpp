#pragma once

#include "app/model/SidebarItem.hpp"
#include "model/Account.hpp"
#include "model/MailLabel.hpp"

#include <QAbstractItemModel>
#include <QPointer>
#include <optional>
#include <string>
#include <vector>

namespace qp {

class AppModel;

// The sidebar's rows over the model: one top-level row per account (not
// selectable), under it the seven system mailboxes and then the account's
// labels, flat and in tree order (labelTree: their depth is drawn as an
// indent, and a label whose parent is not listed shows the rest of its path).
// Accounts and labels rebuild the rows; counts and sign-in marks only
// repaint them.
class SidebarModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        // The unread count; no value when it is 0 (no badge).
        BadgeRole = Qt::UserRole + 1,
        // A label row's depth in the tree; 0 for every other row.
        DepthRole,
        // Account rows: whether the account must sign in again.
        NeedsReauthRole,
        // Whether the row is an account's header.
        IsAccountRole,
        // Account rows: why the account's last check failed; empty when it
        // did not.
        AccountErrorRole,
        // Account rows: whether a page of the account is waiting for its
        // slow server.
        WaitingForServerRole,
    };

    explicit SidebarModel(AppModel& model, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The tag of a mailbox or label row; none for account rows.
    std::optional<SidebarItem> itemAt(const QModelIndex& index) const;
    // The row tagged `item`; invalid when there is none.
    QModelIndex indexOf(const SidebarItem& item) const;
    // The account of an account row or of a row under it.
    const Account* accountAt(const QModelIndex& index) const;
    const MailLabel* labelAt(const QModelIndex& index) const;
    QModelIndex accountIndex(const UUID& accountID) const;

private:
    struct Section {
        Account account;
        std::vector<MailboxRef> rows;
        // Label rows' depth and shown name, by row; empty for the mailboxes.
        std::vector<int> depths;
        std::vector<std::string> names;
    };
    void rebuild();
    void repaintAll();

    QPointer<AppModel> model_;
    std::vector<Section> sections_;
};

} // namespace qp
