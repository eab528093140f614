/*
 * Builds the toolbar's actions once and connects each to a model call or to one of the optional
 * Operations callbacks. It keeps their enabled state, the Junk tooltip and the Star icon in step
 * with the model. Each triggered action reads the selection at that moment through selected(), so
 * no selection is kept between clicks. refresh() runs once at construction and again on each
 * listed model signal, and ToolbarState::of computes everything it applies. Reply and Forward run
 * as compose tasks that the model spawns, and Get Mail runs as a plain model task.
 */
#include "app/reader/MailToolbar.hpp"

#include "app/shell/Icons.hpp"

#include <QAction>
#include <QKeySequence>
#include <QToolBar>
#include <QToolButton>

namespace qp {

MailToolbar::MailToolbar(AppModel& model, Operations operations, QObject* parent)
    : QObject(parent), model_(model), ops_(std::move(operations)) {
    getMail_ = makeAction(QStringLiteral("Get Mail"), QStringLiteral("envelope"), getMailHelp());
    newMessage_ = makeAction(QStringLiteral("New Message"), QStringLiteral("square.and.pencil"),
                             QStringLiteral("New Message"));
    archive_ = makeAction(QStringLiteral("Archive"), QStringLiteral("archivebox"),
                          QStringLiteral("Archive"));
    trash_ =
        makeAction(QStringLiteral("Delete"), QStringLiteral("trash"), QStringLiteral("Delete"));
    // Junk starts with no tooltip; the refresh() at the end of the constructor sets it from
    // ToolbarState's junkHelp.
    junk_ = makeAction(QStringLiteral("Junk"), QStringLiteral("xmark.bin"), QString());
    reply_ = makeAction(QStringLiteral("Reply"), QStringLiteral("arrowshape.turn.up.left"),
                        QStringLiteral("Reply"));
    replyAll_ = makeAction(QStringLiteral("Reply All"), QStringLiteral("arrowshape.turn.up.left.2"),
                           QStringLiteral("Reply All"));
    forward_ = makeAction(QStringLiteral("Forward"), QStringLiteral("arrowshape.turn.up.right"),
                          QStringLiteral("Forward"));
    star_ = makeAction(QStringLiteral("Star"), QStringLiteral("star"), QStringLiteral("Star"));

    // Tasks run on their own and are never cancelled: a reply still opens its
    // window after the reader closed.
    connect(getMail_, &QAction::triggered, this, [this] {
        // The coroutine captures the model by pointer, not the toolbar, so the running task does
        // not depend on the toolbar still existing.
        AppModel* model = &model_;
        model_.spawnTask([model]() -> QCoro::Task<> { co_await model->getNewMail(); });
    });
    connect(newMessage_, &QAction::triggered, this, [this] {
        if (ops_.newMessage) {
            ops_.newMessage({});
        }
    });
    // Builds one slot per removal kind; when the remove callback is unset, the action does
    // nothing.
    const auto removal = [this](Removal kind) {
        return [this, kind] {
            if (ops_.remove) {
                ops_.remove(selected(), kind);
            }
        };
    };
    connect(archive_, &QAction::triggered, this, removal(Removal::archive));
    connect(trash_, &QAction::triggered, this, removal(Removal::trash));
    connect(junk_, &QAction::triggered, this, removal(Removal::markSpam));
    const auto replying = [this](bool all) {
        return [this, all] {
            // The callback is copied into the coroutine's capture, so the compose task keeps its
            // own copy even after ops_ goes away with the toolbar.
            if (auto reply = ops_.reply) {
                model_.spawnCompose([reply, all](AppModel::ComposeWanted wanted) -> QCoro::Task<> {
                    co_await reply(all, std::move(wanted));
                });
            }
        };
    };
    connect(reply_, &QAction::triggered, this, replying(false));
    connect(replyAll_, &QAction::triggered, this, replying(true));
    connect(forward_, &QAction::triggered, this, [this] {
        if (auto forward = ops_.forward) {
            model_.spawnCompose([forward](AppModel::ComposeWanted wanted) -> QCoro::Task<> {
                co_await forward(std::move(wanted));
            });
        }
    });
    connect(star_, &QAction::triggered, this, [this] {
        if (ops_.toggleStar) {
            ops_.toggleStar(selected());
        }
    });

    // Any of these signals can change what is enabled, so each one reruns refresh().
    for (auto signal :
         {&AppModel::isLoadingChanged, &AppModel::accountsChanged, &AppModel::selectionChanged,
          &AppModel::messagesChanged, &AppModel::openedChanged, &AppModel::pathChanged,
          &AppModel::sidebarSelectionChanged}) {
        connect(&model_, signal, this, &MailToolbar::refresh);
    }
    // Sets the initial state before any signal arrives.
    refresh();
}

QString MailToolbar::getMailHelp() {
    return QStringLiteral("Get New Mail (%1)")
        .arg(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N).toString(QKeySequence::NativeText));
}

QString MailToolbar::symbol(const QAction* action) {
    return action->property("symbol").toString();
}

QAction* MailToolbar::makeAction(const QString& title, const QString& symbol, const QString& help) {
    auto* action = new QAction(title, this);
    action->setToolTip(help);
    setSymbol(action, symbol);
    return action;
}

void MailToolbar::setSymbol(QAction* action, const QString& symbol) {
    // Only a changed symbol rebuilds the icon, so refreshing on every model signal does not
    // recreate Star's icon each time.
    if (MailToolbar::symbol(action) != symbol) {
        action->setProperty("symbol", symbol);
        action->setIcon(symbolIcon(symbol.toStdString()));
    }
}

std::vector<MessageSummary> MailToolbar::selected() const {
    // Without a selectedMessages callback, every action acts on an empty list.
    return ops_.selectedMessages ? ops_.selectedMessages() : std::vector<MessageSummary>{};
}

std::vector<QAction*> MailToolbar::entries() const {
    // Nine actions sit in twelve slots; the three nullptr gaps split them into four groups, which
    // addTo turns into separators.
    return {getMail_, newMessage_, nullptr,   archive_, trash_,  junk_,
            nullptr,  reply_,      replyAll_, forward_, nullptr, star_};
}

void MailToolbar::addTo(QToolBar& toolbar) const {
    for (QAction* action : entries()) {
        if (action) {
            toolbar.addAction(action);
            // Each entry is a titled label: its title under its icon, whatever
            // the toolbar's other items show.
            if (auto* button = qobject_cast<QToolButton*>(toolbar.widgetForAction(action))) {
                button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            }
        } else {
            toolbar.addSeparator();
        }
    }
}

void MailToolbar::refresh() {
    const std::optional<Account> current = model_.currentAccount();
    // The provider is passed only when there is a current account, so ToolbarState can tell "no
    // account" apart from any particular provider.
    const ToolbarState state = ToolbarState::of(
        model_.isLoading(), !model_.accounts().empty(), selected(), model_.sidebarSelection(),
        current ? std::optional<ProviderKind>(current->provider) : std::nullopt);
    getMail_->setEnabled(state.getMailEnabled);
    // Junk is left out here because it has its own enabled flag and tooltip in the state.
    for (QAction* action : {archive_, trash_, reply_, replyAll_, forward_, star_}) {
        action->setEnabled(state.selectionActionsEnabled);
    }
    junk_->setEnabled(state.junkEnabled);
    junk_->setToolTip(state.junkHelp);
    setSymbol(star_, state.starSymbol);
}

} // namespace qp
