#pragma once

#include "MessageColumns.hpp"
#include "MessageSortKeys.hpp"
#include "model/MessageSummary.hpp"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

namespace qp {

class AppModel;
class Preferences;

// The rows of the message table: AppModel::messages sorted by
// AppModel::sortOrder (a stable sort over sort keys cached per row), one
// column per MessageColumn. Follows the model's messages, sort order,
// selection of mailbox and accounts, and the "showPreview" and "textSize"
// preferences.
class MessageTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        MessageIDRole = Qt::UserRole + 1,
        UnreadRole,  // bool
        SnippetRole, // the preview after the subject; empty when none is shown
    };

    MessageTableModel(AppModel& model, Preferences& preferences, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The rows in displayed order.
    const std::vector<MessageSummary>& rows() const { return rows_; }
    std::vector<std::string> rowIDs() const;
    // Row of a message id; -1 when it is not listed.
    int rowOf(const std::string& id) const;

    // The clock of the Date cells (tests fix it).
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

private:
    // The texts of one row's cells, made when the rows or what they depend on
    // change, so painting only reads them.
    struct Cells {
        QString from;
        QString subject;
        QString snippet; // empty when no preview is shown
        QString date;
        QString size;
    };

    void rebuild();
    void refreshCells();
    void makeCells();
    void makeFonts();

    AppModel& model_;
    Preferences& preferences_;
    std::vector<MessageSummary> rows_;
    std::vector<Cells> cells_; // per row, in displayed order
    QFont regular_;
    QFont semibold_;
    QIcon starred_;
    QIcon attachment_;
    QIcon unreadHeader_;
    QIcon starHeader_;
    std::vector<MessageSortKeys> keys_; // per row of AppModel::messages, in its order
    std::function<QDateTime()> now_ = [] {
        return QDateTime::currentDateTime();
    };
};

} // namespace qp
