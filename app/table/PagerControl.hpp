#pragma once

#include <QWidget>

class QAction;
class QToolButton;

namespace qp {

class AppModel;

// The pager of the message list: the page range ("26–50 of many") as a menu
// of Newest and Oldest, then the Newer and Older buttons. Enabled states
// follow the model; each press starts the model's paging in a task.
class PagerControl : public QWidget {
    Q_OBJECT
public:
    explicit PagerControl(AppModel& model, QWidget* parent = nullptr);

    QToolButton* rangeButton() const { return range_; }
    QAction* newestAction() const { return newest_; }
    QAction* oldestAction() const { return oldest_; }
    QToolButton* newerButton() const { return newer_; }
    QToolButton* olderButton() const { return older_; }

private:
    void update();

    AppModel& model_;
    QToolButton* range_;
    QAction* newest_;
    QAction* oldest_;
    QToolButton* newer_;
    QToolButton* older_;
};

} // namespace qp
