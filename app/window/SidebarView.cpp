#include "app/window/SidebarView.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/Preferences.hpp"
#include "app/shell/AddAccountItems.hpp"
#include "app/shell/Fonts.hpp"
#include "app/shell/Icons.hpp"
#include "app/shell/ShellText.hpp"
#include "app/window/SidebarDelegate.hpp"
#include "app/window/SidebarModel.hpp"
#include "app/window/SidebarTree.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QResizeEvent>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <set>

namespace qp {

namespace {

const QString kCollapsedKey = QStringLiteral("collapsedAccounts");
const QString kTextSizeKey = QStringLiteral("textSize");

} // namespace

SidebarView::SidebarView(AppModel& model, ModelCommands commands,
                         std::function<void(const QString& id)> openWindow, QWidget* parent)
    : QWidget(parent), model_(&model), commands_(std::move(commands)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tree_ = new SidebarTree(this);
    rows_ = new SidebarModel(model, this);
    delegate_ = new SidebarDelegate(this);
    tree_->setModel(rows_);
    tree_->setItemDelegate(delegate_);
    tree_->setHeaderHidden(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setIndentation(12);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setUniformRowHeights(false);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree_->setTextElideMode(Qt::ElideRight);
    // The sidebar's tint: the window colour rather than an input field's.
    tree_->setBackgroundRole(QPalette::Window);
    tree_->viewport()->setBackgroundRole(QPalette::Window);
    tree_->setAutoFillBackground(false);
    layout->addWidget(tree_, 1);

    // The Add Account menu, pinned below the list at the left.
    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    addButton_ = new QToolButton(bar);
    addButton_->setText(QStringLiteral("Add Account"));
    addButton_->setIcon(symbolIcon("plus"));
    addButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addButton_->setPopupMode(QToolButton::InstantPopup);
    addButton_->setAutoRaise(true);
    addButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    QPalette secondary = addButton_->palette();
    secondary.setColor(QPalette::ButtonText, secondary.color(QPalette::PlaceholderText));
    addButton_->setPalette(secondary);
    addMenu_ = new QMenu(addButton_);
    addItems_ = new AddAccountItems(model, commands_, std::move(openWindow), *addMenu_);
    addButton_->setMenu(addMenu_);
    barLayout->addWidget(addButton_);
    barLayout->addStretch(1);
    layout->addWidget(bar);

    const auto updateAddButton = [this] {
        if (model_) {
            addButton_->setEnabled(!model_->signingIn());
        }
    };
    connect(&model, &AppModel::signingInChanged, this, updateAddButton);
    updateAddButton();

    connect(rows_, &QAbstractItemModel::modelReset, this, [this] {
        applyExpansion();
        applySelection();
    });
    connect(&model, &AppModel::sidebarSelectionChanged, this, &SidebarView::applySelection);
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SidebarView::userSelectionChanged);
    connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (const Account* account = rows_->accountAt(index); account && !applying_) {
            setAccountExpanded(account->id, true);
        }
    });
    connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (const Account* account = rows_->accountAt(index); account && !applying_) {
            setAccountExpanded(account->id, false);
        }
    });
    connect(&model.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key == kCollapsedKey) {
            applyExpansion();
        } else if (key == kTextSizeKey) {
            applyTextSize();
        }
    });
    connect(tree_, &QWidget::customContextMenuRequested, this, &SidebarView::showContextMenu);
    connect(tree_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // A header's click opens or closes its section; the keyboard stays.
        if (rows_->itemAt(index)) {
            emit leaveToList();
        }
    });
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);

    applyTextSize();
    applyExpansion();
    applySelection();
}

SidebarView::~SidebarView() = default;

bool SidebarView::isAccountExpanded(const UUID& accountID) const {
    if (!model_) {
        return true;
    }
    return !model_->preferences()
                .text(kCollapsedKey)
                .contains(QString::fromStdString(accountID.text()));
}

void SidebarView::setAccountExpanded(const UUID& accountID, bool expanded) {
    if (!model_) {
        return;
    }
    std::set<QString> pieces;
    for (const QString& piece :
         model_->preferences().text(kCollapsedKey).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        pieces.insert(piece);
    }
    const QString text = QString::fromStdString(accountID.text());
    if (expanded) {
        pieces.erase(text);
    } else {
        pieces.insert(text);
    }
    // std::set<QString> orders by UTF-16 code units: for UUID texts (ASCII)
    // that is the plain text order.
    QStringList sorted(pieces.begin(), pieces.end());
    model_->preferences().setValue(kCollapsedKey, sorted.join(QLatin1Char(',')));
}

void SidebarView::applyExpansion() {
    if (!model_) {
        return;
    }
    applying_ = true;
    for (int row = 0; row < rows_->rowCount(); ++row) {
        const QModelIndex index = rows_->index(row, 0);
        if (const Account* account = rows_->accountAt(index)) {
            tree_->setExpanded(index, isAccountExpanded(account->id));
        }
    }
    applying_ = false;
}

void SidebarView::applySelection() {
    if (!model_) {
        return;
    }
    applying_ = true;
    const auto& selection = model_->sidebarSelection();
    const QModelIndex index = selection ? rows_->indexOf(*selection) : QModelIndex();
    if (index.isValid()) {
        // Scrolling to the row would expand a collapsed section; the user's
        // collapsed sections stay as they are.
        const bool autoScroll = tree_->hasAutoScroll();
        tree_->setAutoScroll(false);
        tree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        tree_->setAutoScroll(autoScroll);
        if (tree_->isExpanded(index.parent())) {
            tree_->scrollTo(index);
        }
    } else {
        tree_->selectionModel()->clearSelection();
    }
    applying_ = false;
}

void SidebarView::userSelectionChanged() {
    if (applying_ || !model_) {
        return;
    }
    std::optional<SidebarItem> item;
    const QModelIndexList selected = tree_->selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
        item = rows_->itemAt(selected.front());
    }
    // The model ignores none and the current item; in both cases the view
    // goes back to showing the model's selection.
    model_->select(item);
    applySelection();
}

void SidebarView::applyTextSize() {
    if (!model_) {
        return;
    }
    const double size = usableTextSize(model_->preferences().real(kTextSizeKey));
    delegate_->setTextSize(size);
    tree_->setFont(textFont(size));
    tree_->doItemsLayout();
    tree_->viewport()->update();
}

std::unique_ptr<QMenu> SidebarView::contextMenu(const QModelIndex& index) {
    const auto item = rows_->itemAt(index);
    if (!item || !model_) {
        return nullptr;
    }
    const UUID accountID = item->accountID;
    const QString noun =
        commands_.labelNoun ? commands_.labelNoun(accountID) : QStringLiteral("Folder");
    auto menu = std::make_unique<QMenu>();
    ModelCommands commands = commands_;
    menu->addAction(QStringLiteral("New ") + noun + QStringLiteral("…"), menu.get(),
                    [commands, accountID] {
                        if (commands.beginCreateLabel) {
                            commands.beginCreateLabel(accountID, std::nullopt);
                        }
                    });
    const MailLabel* found = item->ref.labelValue();
    if (!found) {
        return menu;
    }
    const MailLabel label = *found;
    const QString name = escapeMnemonics(QString::fromStdString(label.name()));
    menu->addAction(QStringLiteral("New ") + noun + QStringLiteral(" Inside “") + name +
                        QStringLiteral("”…"),
                    menu.get(), [commands, accountID, label] {
                        if (commands.beginCreateLabel) {
                            commands.beginCreateLabel(accountID, label);
                        }
                    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Rename “") + name + QStringLiteral("”…"), menu.get(),
                    [commands, accountID, label] {
                        if (commands.beginRenameLabel) {
                            commands.beginRenameLabel(label, accountID);
                        }
                    });
    QPointer<AppModel> model = model_;
    menu->addAction(
        QStringLiteral("Delete “") + name + QStringLiteral("”…"), menu.get(),
        [model, accountID, label] {
            if (model) {
                model->setLabelDeletion(LabelDeletion{UUID::random(), accountID, label});
            }
        });
    return menu;
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_->viewport() && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // An account's note wraps to the width: its header's height goes
        // with it.
        if (resize->size().width() != resize->oldSize().width()) {
            tree_->doItemsLayout();
        }
    }
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool leaves = modifiers == Qt::NoModifier &&
                            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                             key->key() == Qt::Key_Tab);
        if (leaves) {
            emit leaveToList();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarView::showContextMenu(const QPoint& position) {
    auto menu = contextMenu(tree_->indexAt(position));
    if (!menu) {
        return;
    }
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(tree_->viewport()->mapToGlobal(position));
}

} // namespace qp
