#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace qp {

class AppModel;

// The model's background notice in the main window: a band below the content
// with the text whole and an OK that dismisses it. It never takes the
// keyboard: it is shown in place, the focus stays where the user has it, and
// OK is reached by Tab, not by a click.
class NoticeBar : public QWidget {
    Q_OBJECT
public:
    explicit NoticeBar(AppModel& model, QWidget* parent = nullptr);

    QLabel* text() const { return text_; }
    QPushButton* okButton() const { return ok_; }

private:
    void noticeChanged();

    QPointer<AppModel> model_;
    QLabel* text_;
    QPushButton* ok_;
};

} // namespace qp
