/*
 * Assembles the settings window from four tab pages. It resizes the window to the current page on
 * every tab change and closes it on Ctrl+W or Escape.
 */
#include "app/settings/SettingsView.hpp"

#include "app/model/AppModel.hpp"
#include "app/settings/AccountsSettingsView.hpp"
#include "app/settings/ComposingSettingsView.hpp"
#include "app/settings/GeneralSettingsView.hpp"
#include "app/settings/PrivacySettingsView.hpp"
#include "app/shell/Icons.hpp"

#include <QAction>
#include <QKeySequence>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qp {

SettingsView::SettingsView(AppModel& model, SettingsCommands commands, ModelCommands modelCommands,
                           std::function<void(const QString& id)> openWindow, QWidget* parent)
    : QWidget(parent) {
    setWindowTitle(title);
    // Closing deletes the window and its pages. The next open builds them again through the scene
    // factory.
    setAttribute(Qt::WA_DeleteOnClose);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    // Only the Accounts page receives the model commands and the window opener. It also gets a
    // copy of the commands, as General does.
    tabs_->addTab(
        new AccountsSettingsView(model, commands, std::move(modelCommands), std::move(openWindow)),
        symbolIcon("at"), QStringLiteral("Accounts"));
    tabs_->addTab(new GeneralSettingsView(model, commands), symbolIcon("gearshape"),
                  QStringLiteral("General"));
    tabs_->addTab(new ComposingSettingsView(model.preferences()), symbolIcon("square.and.pencil"),
                  QStringLiteral("Composing"));
    tabs_->addTab(new PrivacySettingsView(model), symbolIcon("hand.raised"),
                  QStringLiteral("Privacy"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    connect(tabs_, &QTabWidget::currentChanged, this, &SettingsView::fitToTab);
    // Called once here, because currentChanged does not fire for the first page added.
    fitToTab();

    // Ctrl+W closes any window here, and Escape a dialog-like one.
    closeAction_ = new QAction(this);
    closeAction_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)});
    // WindowShortcut: the keys act only while this window is active.
    closeAction_->setShortcutContext(Qt::WindowShortcut);
    connect(closeAction_, &QAction::triggered, this, &QWidget::close);
    addAction(closeAction_);
}

void SettingsView::fitToTab() {
    QWidget* page = tabs_->currentWidget();
    const int content = page ? page->minimumHeight() : 0;
    // The height is the page's minimum height plus the tab bar. For example, the Privacy page
    // fixed at 560 with a 28-pixel tab bar gives 588. A missing page counts as 0.
    setFixedSize(windowWidth, content + tabs_->tabBar()->sizeHint().height());
}

} // namespace qp
