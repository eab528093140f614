#pragma once

#include "app/model/AppModel.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <vector>

class QKeyEvent;
class QWidget;

namespace qp {

// Keys typed for a compose window that is not there yet. A reply fetches its
// message before its window opens, and the window takes the keyboard only
// once the desktop has activated it; meanwhile the keys reach the main
// window, where the list's type-select and single-key shortcuts would act on
// them ("excellent" archiving a message). So typing keys (those without
// Control, Alt or Meta) are taken here: held while a reply, forward or
// reopened draft is being prepared, for at most holdLimit, and after its
// window opened until it has the keyboard; then handed to its focused field
// in the order typed. Keys held for a window that does not come in time, or
// not at all (its message could not be had), are dropped, never given to the
// list; so are the typing keys that follow a failure within holdLimit.
//
// Window commands (Escape, and every key with Control, Alt or Meta) are
// never held. Escape while something is being prepared gives it up; so do a
// click anywhere, another command, and, once the hold has ended, any key the
// main window acts on: what the user turned away from never opens later.
class ComposeKeyHold : public QObject {
    Q_OBJECT
public:
    // `mainPart`: a widget of the main window (the window is looked up when
    // keys arrive).
    ComposeKeyHold(AppModel& model, QWidget& mainPart, QObject* parent = nullptr);
    ~ComposeKeyHold() override;

    // The compose window the model asked for has opened.
    void composeOpened(QWidget* window);

    // Whether the main window's events are being watched, whether typing
    // keys are taken, and how many are held.
    bool active() const { return active_; }
    bool holding() const { return holding_ || target_; }
    std::size_t heldKeys() const { return held_.size(); }

    // How long keys are held for a window that is being prepared: as long
    // as a page waits for a slow server before the stored one stands in.
    static constexpr std::chrono::milliseconds holdLimit = AppModel::serverPatience;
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
    // The user turned away: what is being prepared is dropped, with the keys
    // held for it.
    void giveUp();
    bool keyEvent(QEvent* event);
    void deliver(const Key& key);
    void deliverHeld();

    QPointer<AppModel> model_;
    QPointer<QWidget> mainPart_;
    QPointer<QWidget> target_;
    QMetaObject::Connection targetGone_;
    std::vector<Key> held_;
    QTimer handOver_;
    QTimer limit_;
    int preparing_ = 0;
    bool active_ = false;
    bool holding_ = false;
};

} // namespace qp
