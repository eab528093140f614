#include "app/window/SidebarModel.hpp"

#include "app/model/AppModel.hpp"
#include "app/shell/Icons.hpp"
#include "app/shell/ShellText.hpp"
#include "app/window/LabelTree.hpp"
#include "app/window/SidebarDelegate.hpp"

namespace qp {

namespace {

// internalId of an account row; a row under account n carries n + 1.
constexpr quintptr kTopLevel = 0;

const char* symbolOf(Mailbox mailbox) {
    switch (mailbox) {
    case Mailbox::inbox:
        return "tray";
    case Mailbox::starred:
        return "star";
    case Mailbox::sent:
        return "paperplane";
    case Mailbox::drafts:
        return "doc";
    case Mailbox::archive:
        return "archivebox";
    case Mailbox::spam:
        return "xmark.bin";
    case Mailbox::trash:
        return "trash";
    }
    return "tray";
}

} // namespace

SidebarModel::SidebarModel(AppModel& model, QObject* parent)
    : QAbstractItemModel(parent), model_(&model) {
    connect(&model, &AppModel::accountsChanged, this, &SidebarModel::rebuild);
    connect(&model, &AppModel::labelsChanged, this, &SidebarModel::rebuild);
    connect(&model, &AppModel::countsChanged, this, &SidebarModel::repaintAll);
    connect(&model, &AppModel::needsReauthChanged, this, &SidebarModel::repaintAll);
    connect(&model, &AppModel::accountErrorsChanged, this, &SidebarModel::repaintAll);
    connect(&model, &AppModel::waitingForServerChanged, this, &SidebarModel::repaintAll);
    rebuild();
}

void SidebarModel::rebuild() {
    beginResetModel();
    sections_.clear();
    if (model_) {
        for (const Account& account : model_->accounts()) {
            Section section{account, {}, {}, {}};
            for (Mailbox mailbox : mailbox::allCases) {
                section.rows.push_back(MailboxRef::system(mailbox));
            }
            section.depths.resize(section.rows.size());
            section.names.resize(section.rows.size());
            const auto labels = model_->labels().find(account.id);
            if (labels != model_->labels().end()) {
                for (LabelPlace& place : labelTree(labels->second)) {
                    section.rows.push_back(MailboxRef::label(labels->second[place.label]));
                    section.depths.push_back(place.depth);
                    section.names.push_back(std::move(place.name));
                }
            }
            sections_.push_back(std::move(section));
        }
    }
    endResetModel();
}

void SidebarModel::repaintAll() {
    for (int i = 0; i < static_cast<int>(sections_.size()); ++i) {
        const QModelIndex account = index(i, 0);
        emit dataChanged(account, account);
        const int rows = static_cast<int>(sections_[i].rows.size());
        if (rows > 0) {
            emit dataChanged(index(0, 0, account), index(rows - 1, 0, account));
        }
    }
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) {
        return {};
    }
    if (!parent.isValid()) {
        return row < static_cast<int>(sections_.size()) ? createIndex(row, 0, kTopLevel)
                                                        : QModelIndex();
    }
    if (parent.internalId() != kTopLevel || parent.row() >= static_cast<int>(sections_.size())) {
        return {};
    }
    const auto& section = sections_[static_cast<std::size_t>(parent.row())];
    if (row >= static_cast<int>(section.rows.size())) {
        return {};
    }
    return createIndex(row, 0, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex SidebarModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kTopLevel) {
        return {};
    }
    return createIndex(static_cast<int>(child.internalId() - 1), 0, kTopLevel);
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return static_cast<int>(sections_.size());
    }
    if (parent.column() != 0 || parent.internalId() != kTopLevel ||
        parent.row() >= static_cast<int>(sections_.size())) {
        return 0;
    }
    return static_cast<int>(sections_[static_cast<std::size_t>(parent.row())].rows.size());
}

int SidebarModel::columnCount(const QModelIndex&) const {
    return 1;
}

const Account* SidebarModel::accountAt(const QModelIndex& index) const {
    if (!index.isValid()) {
        return nullptr;
    }
    const std::size_t section = index.internalId() == kTopLevel
                                    ? static_cast<std::size_t>(index.row())
                                    : static_cast<std::size_t>(index.internalId() - 1);
    return section < sections_.size() ? &sections_[section].account : nullptr;
}

const MailLabel* SidebarModel::labelAt(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == kTopLevel) {
        return nullptr;
    }
    const auto& section = sections_[static_cast<std::size_t>(index.internalId() - 1)];
    return section.rows[static_cast<std::size_t>(index.row())].labelValue();
}

std::optional<SidebarItem> SidebarModel::itemAt(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == kTopLevel ||
        index.internalId() - 1 >= sections_.size()) {
        return std::nullopt;
    }
    const auto& section = sections_[static_cast<std::size_t>(index.internalId() - 1)];
    if (index.row() >= static_cast<int>(section.rows.size())) {
        return std::nullopt;
    }
    return SidebarItem{section.account.id, section.rows[static_cast<std::size_t>(index.row())]};
}

QModelIndex SidebarModel::accountIndex(const UUID& accountID) const {
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (sections_[i].account.id == accountID) {
            return index(static_cast<int>(i), 0);
        }
    }
    return {};
}

QModelIndex SidebarModel::indexOf(const SidebarItem& item) const {
    const QModelIndex account = accountIndex(item.accountID);
    if (!account.isValid()) {
        return {};
    }
    const auto& rows = sections_[static_cast<std::size_t>(account.row())].rows;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row] == item.ref) {
            return index(static_cast<int>(row), 0, account);
        }
    }
    return {};
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    const Account* account = accountAt(index);
    if (!account) {
        return {};
    }
    if (index.internalId() == kTopLevel) {
        switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(account->label());
        case Qt::ToolTipRole: {
            // The address, then the same note the header shows (so
            // sign-in wins here too).
            const QString note = SidebarDelegate::accountNote(index);
            return plainToolTip(QString::fromStdString(account->email) +
                                (note.isEmpty() ? QString() : QStringLiteral("\n") + note));
        }
        case NeedsReauthRole:
            return model_ && model_->needsReauth().count(account->id) > 0;
        case WaitingForServerRole:
            return model_ && model_->isWaitingForServer(account->id);
        case AccountErrorRole: {
            if (!model_) {
                return QString();
            }
            const auto found = model_->accountErrors().find(account->id);
            return found == model_->accountErrors().end() ? QString()
                                                          : QString::fromStdString(found->second);
        }
        case IsAccountRole:
            return true;
        default:
            return {};
        }
    }
    const auto item = itemAt(index);
    if (!item) {
        return {};
    }
    const MailLabel* label = item->ref.labelValue();
    const auto& section = sections_[static_cast<std::size_t>(index.internalId() - 1)];
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return label ? QString::fromStdString(section.names[row])
                     : QString::fromStdString(item->ref.title(account->provider));
    case Qt::DecorationRole:
        if (label) {
            return symbolIcon(account->provider == ProviderKind::google ? "tag" : "folder");
        }
        return symbolIcon(symbolOf(*item->ref.systemMailbox()));
    case Qt::ToolTipRole:
        return label ? QVariant(plainToolTip(QString::fromStdString(label->path))) : QVariant();
    case BadgeRole: {
        const std::int64_t count = model_ ? model_->unreadCount(account->id, item->ref) : 0;
        return count > 0 ? QVariant(static_cast<qlonglong>(count)) : QVariant();
    }
    case DepthRole:
        return label ? section.depths[row] : 0;
    case IsAccountRole:
        return false;
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    if (index.internalId() == kTopLevel) {
        return Qt::ItemIsEnabled;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace qp
