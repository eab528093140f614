#pragma once

#include "app/compose/ComposeActions.hpp"

#include <QMainWindow>
#include <QPointer>

class QMenu;
#include <QMessageBox>
class QToolBar;

namespace qp {

class AppModel;
class ComposeView;
class ContactsService;
class WindowManager;

// The window of one draft: the compose view, its toolbar and its own menu
// bar (File, Edit, Format, View), and the guard that asks before a changed
// message is closed. Deletes itself when closed.
class ComposeWindow : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString saveQuestion =
        QStringLiteral("Do you want to save this message as a draft?");
    static inline const QString saveExplanation =
        QStringLiteral("If you don't save, your changes will be lost.");

    ComposeWindow(AppModel& model, ComposeActions actions, ComposeDraft draft,
                  ContactsService& contacts, QWidget* parent = nullptr);

    // Makes WindowManager open compose windows of this kind.
    static void registerWith(WindowManager& windows, ComposeActions actions,
                             ContactsService& contacts);

    ComposeView& view() const { return *view_; }
    QToolBar* toolBar() const { return toolBar_; }
    // The save question while it is shown.
    QMessageBox* closeQuestion() const { return question_; }
    // Whether a close the window refused is still being decided: its save
    // question is up, the draft its "Save" started is being saved, or it is
    // about to close.
    bool deciding() const;
    // The menu titled `title` ("File", "Edit", "Format", "View").
    QMenu* menu(const QString& title) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Whether the window may close now; shows the question when it holds
    // changes.
    bool confirmClose();
    void handleCloseAnswer(int role);
    void buildMenus();
    void stepTextSize(int delta);

    QPointer<AppModel> model_;
    ComposeView* view_;
    QToolBar* toolBar_;
    QPointer<QMessageBox> question_;
    // A draft saved by the save question's "Save" is on its way.
    bool savingToClose_ = false;
};

} // namespace qp
