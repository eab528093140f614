#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <vector>

class QWidget;

namespace qp {

class AppModel;

// Keys typed for a compose window that is not there yet. A reply fetches its
// message before its window opens, and the window takes the keyboard only
// once the desktop has activated it; meanwhile the keys reach the main
// window, where the list's type-select and single-key shortcuts would act on
// them ("excellent" archiving a message). While a reply or forward is being
// prepared, and after a compose window opened until it has the keyboard, the
// main window's keys are taken here: held until the window is there, then
// handed to its focused field in the order typed. A preparation that ends
// without a window drops what was held; a click in the main window hands the
// keyboard back to it at once (what was held is dropped; the reply's window
// still opens when its message comes).
class ComposeKeyHold : public QObject {
    Q_OBJECT
public:
    // `mainPart`: a widget of the main window (the window is looked up when
    // keys arrive).
    ComposeKeyHold(AppModel& model, QWidget& mainPart, QObject* parent = nullptr);
    ~ComposeKeyHold() override;

    // The compose window the model asked for has opened.
    void composeOpened(QWidget* window);

    // Whether the main window's keys are being taken, and how many are held.
    bool active() const { return active_; }
    std::size_t heldKeys() const { return held_.size(); }

    // How long keys are still handed over after the compose window opened,
    // should the desktop not activate it.
    static constexpr int handOverMilliseconds = 2000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Key {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };

    void preparingChanged();
    void start();
    void stop();
    // Ends the hold when nothing is being prepared and no window is waiting
    // for keys.
    void settle();
    // Forgets the window keys were waiting for.
    void release();
    void deliver(const Key& key);
    void deliverHeld();

    QPointer<AppModel> model_;
    QPointer<QWidget> mainPart_;
    QPointer<QWidget> target_;
    QMetaObject::Connection targetGone_;
    std::vector<Key> held_;
    QTimer handOver_;
    bool active_ = false;
};

} // namespace qp
