#pragma once

#include "app/settings/SettingsCommands.hpp"
#include "app/shell/ModelCommands.hpp"

#include <QWidget>
#include <functional>

class QAction;
class QTabWidget;

namespace qp {

class AppModel;

// The settings window: the Accounts, General, Composing and Privacy tabs,
// 600 pixels wide, as high as the shown tab needs. Made afresh each time it
// opens (it deletes itself on close), so it starts on Accounts with fresh
// view state; the preferences live in Preferences and apply at once.
// Ctrl+W and Escape close it.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 600;
    static inline const QString title = QStringLiteral("Settings");

    SettingsView(AppModel& model, SettingsCommands commands, ModelCommands modelCommands,
                 std::function<void(const QString& id)> openWindow, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }

private:
    void fitToTab();

    QTabWidget* tabs_;
    QAction* closeAction_;
};

} // namespace qp
