/*
 * Builds the pager widget: a text-only range button whose instant popup menu holds the Newest and
 * Oldest actions, then the icon-only Newer and Older buttons in their own zero-spacing layout.
 * Each of the four triggers hands one AppModel paging call (reload, lastPage, previousPage,
 * nextPage) to spawnTask. update recomputes the range label and every enabled state from the
 * model; it runs once at construction and again on each of five model change signals.
 */
#include "PagerControl.hpp"

#include "TableIcons.hpp"
#include "app/model/AppModel.hpp"
#include "app/shell/Icons.hpp"
#include "app/shell/ShellText.hpp"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QToolButton>

namespace qp {

PagerControl::PagerControl(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), range_(new QToolButton(this)), newer_(new QToolButton(this)),
      older_(new QToolButton(this)) {
    // Must run before the symbolIcon calls below so the chevron symbols can resolve.
    registerTableIcons();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(6);

    range_->setPopupMode(QToolButton::InstantPopup);
    range_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    range_->setAutoRaise(true);
    range_->setToolTip(tr("Jump to the newest or oldest messages"));
    auto* menu = new QMenu(range_);
    newest_ = menu->addAction(tr("Newest"));
    oldest_ = menu->addAction(tr("Oldest"));
    range_->setMenu(menu);
    layout->addWidget(range_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    newer_->setIcon(symbolIcon("chevron.left"));
    newer_->setText(tr("Newer"));
    newer_->setToolTip(
        helpText(tr("Newer"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_BracketLeft)));
    newer_->setAutoRaise(true);
    newer_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    older_->setIcon(symbolIcon("chevron.right"));
    older_->setText(tr("Older"));
    older_->setToolTip(
        helpText(tr("Older"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_BracketRight)));
    older_->setAutoRaise(true);
    older_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    buttons->addWidget(newer_);
    buttons->addWidget(older_);
    layout->addLayout(buttons);

    // The lambdas capture the model pointer, not this; the pager is only the connection context,
    // so the connections end when it is destroyed.
    AppModel* target = &model_;
    connect(newest_, &QAction::triggered, this,
            [target] { target->spawnTask([target] { return target->reload(); }); });
    connect(oldest_, &QAction::triggered, this,
            [target] { target->spawnTask([target] { return target->lastPage(); }); });
    connect(newer_, &QToolButton::clicked, this,
            [target] { target->spawnTask([target] { return target->previousPage(); }); });
    connect(older_, &QToolButton::clicked, this,
            [target] { target->spawnTask([target] { return target->nextPage(); }); });

    for (auto signal :
         {&AppModel::messagesChanged, &AppModel::isLoadingChanged, &AppModel::pageIndexChanged,
          &AppModel::hasNextPageChanged, &AppModel::totalChanged}) {
        connect(&model_, signal, this, &PagerControl::update);
    }
    update();
}

void PagerControl::update() {
    const QString label = model_.pageLabel();
    // An empty page label is shown as a single space, so the text-only button never has empty
    // text.
    range_->setText(label.isEmpty() ? QStringLiteral(" ") : label);
    const bool loading = model_.isLoading();
    // Any pageIndex below 1 counts as the first page: with pageIndex 0, Newest and Newer are
    // disabled.
    const bool first = model_.pageIndex() < 1;
    const bool last = !model_.hasNextPage();
    range_->setEnabled(!model_.messages().empty() && !loading);
    // Newest and Oldest ignore loading, but the range button that opens their menu is disabled
    // while loading or while the list is empty.
    newest_->setEnabled(!first);
    oldest_->setEnabled(!last);
    newer_->setEnabled(!first && !loading);
    older_->setEnabled(!last && !loading);
}

} // namespace qp
