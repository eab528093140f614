#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QWidget;

namespace qp {

// The reader's keys, heard only while the reader (or its message body, whose
// engine widget takes the focus) has the keyboard: Escape always closes the
// reader; "u" does when the single-key shortcuts are on, and otherwise
// passes on untouched.
class ReaderKeyFilter : public QObject {
    Q_OBJECT
public:
    ReaderKeyFilter(std::function<bool()> singleKeyShortcuts, std::function<void()> close,
                    QObject* parent = nullptr);

    // Listens on widget (again safe: a widget is watched once).
    void watch(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> singleKeyShortcuts_;
    std::function<void()> close_;
    std::vector<QPointer<QWidget>> watched_;
};

} // namespace qp
