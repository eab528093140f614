#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

class QAction;
class QStackedWidget;
class QToolBar;

namespace qp {

class AppModel;

// The detail column: a navigation stack whose root is the message table and
// onto which the reader for the last id of AppModel::path is pushed. Both
// come from factories, so this column does not depend on their parts. Its
// toolbar holds "Back" (Alt+Left, shown with the reader), which pops the
// path; the message table places its own tools in the same toolbar, which
// hides itself while none of its actions is visible.
class DetailPane : public QWidget {
    Q_OBJECT
public:
    struct Factories {
        // The root of the stack; none: an empty panel.
        std::function<QWidget*(QWidget* parent)> messageTable;
        // The reader for one message id; none: an empty panel.
        std::function<QWidget*(const std::string& messageID, QWidget* parent)> reader;
    };

    DetailPane(AppModel& model, Factories factories, QWidget* parent = nullptr);

    QToolBar* toolbar() const { return toolbar_; }
    // The list or the reader, whichever is shown (not the toolbar).
    QWidget* messageArea() const;
    QAction* backAction() const { return back_; }
    QWidget* messageTable() const { return table_; }
    // The reader on top of the stack; null while the table shows.
    QWidget* reader() const { return reader_; }
    // The id the reader shows; empty while the table shows.
    const std::string& readerMessageID() const { return readerID_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pathChanged();
    // The toolbar shows only while it has an action to show.
    void updateToolbarVisibility();

    QPointer<AppModel> model_;
    Factories factories_;
    QToolBar* toolbar_;
    QAction* back_;
    QStackedWidget* stack_;
    QWidget* table_;
    QPointer<QWidget> reader_;
    std::string readerID_;
};

} // namespace qp
