#pragma once

#include "app/shell/ModelCommands.hpp"
#include "app/window/DetailPane.hpp"

#include <QPointer>
#include <QWidget>

class QMessageBox;
class QSplitter;
class QStackedWidget;

namespace qp {

class AppModel;
class ComposeKeyHold;
class LabelDialogs;
class NoticeBar;
class SidebarView;
class WelcomeView;
class WindowManager;

// The main window's whole content: the welcome screen while there is no
// account, else the split view of the sidebar and the detail column. Around
// both it opens a compose window for each pending draft id (and hands it the
// keys typed while it was on its way), shows the
// model's error in the "Something went wrong" alert and its background notice
// in a band below the content, refreshes everything once when it is first
// shown, and carries the label dialogs.
class ContentView : public QWidget {
    Q_OBJECT
public:
    ContentView(AppModel& model, WindowManager& windows, ModelCommands commands,
                DetailPane::Factories detail, QWidget* parent = nullptr);
    ~ContentView() override;

    // Sidebar column width: from 170 to 280 px, 210 at first, at the
    // standard text size; larger text widens all three in proportion.
    static constexpr int sidebarMinimumWidth = 170;
    static constexpr int sidebarInitialWidth = 210;
    static constexpr int sidebarMaximumWidth = 280;
    static inline const QString errorTitle = QStringLiteral("Something went wrong");

    NoticeBar* noticeBar() const { return noticeBar_; }
    QStackedWidget* stack() const { return stack_; }
    WelcomeView* welcome() const { return welcome_; }
    QSplitter* split() const { return split_; }
    SidebarView* sidebar() const { return sidebar_; }
    DetailPane* detail() const { return detail_; }
    LabelDialogs* labelDialogs() const { return labelDialogs_; }
    ComposeKeyHold* composeKeys() const { return composeKeys_; }
    QMessageBox* errorAlert() const;
    // How many first refreshes this content started (one per showing).
    int initialRefreshes() const { return initialRefreshes_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void accountsChanged();
    void openPendingCompose();
    void errorMessageChanged();
    void initialRefresh();
    void textSizeChanged();

    QPointer<AppModel> model_;
    QPointer<WindowManager> windows_;
    NoticeBar* noticeBar_;
    QStackedWidget* stack_;
    WelcomeView* welcome_;
    QSplitter* split_;
    SidebarView* sidebar_;
    DetailPane* detail_;
    LabelDialogs* labelDialogs_;
    ComposeKeyHold* composeKeys_;
    QPointer<QMessageBox> errorAlert_;
    // The text size the sidebar's widths were last laid out for.
    double sidebarTextSize_ = 13;
    bool shown_ = false;
    int initialRefreshes_ = 0;
};

} // namespace qp
