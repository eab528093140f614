#pragma once

#include "app/settings/SettingsCommands.hpp"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>

namespace qp {

class AppModel;

// The model's accounts as the Accounts settings list them: the label, the
// second line, the id. Rows dragged within the list are handed to
// moveAccounts with their positions; the model's new order comes back
// through accountsChanged.
class AccountListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SecondLineRole = Qt::UserRole + 1, IdRole };

    AccountListModel(AppModel& model, SettingsCommands commands, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                  const QModelIndex& destinationParent, int destinationChild) override;

    // The row of the account with `id`; -1 when it is not listed.
    int rowOf(const QString& id) const;

    static inline const QString mimeType = QStringLiteral("application/x-quillpost-account-rows");

private:
    QPointer<AppModel> model_;
    SettingsCommands commands_;
};

// Two lines per account: the label, and under it the second line in a
// smaller, secondary text.
class AccountRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace qp
