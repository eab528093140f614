#pragma once

#include "app/model/ComposeDraft.hpp"
#include "util/UUID.hpp"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>

namespace qp {

class AppModel;

// Opens the application's windows by id, so windows never refer to each
// other's views: the single windows "main", "imap-setup" and "settings" (at
// most one each, raised when open) and one "compose" window per draft id.
// Each window's content is registered by the part that builds it; a window
// deletes itself when it closes, and the manager deletes those still open
// when it goes.
class WindowManager : public QObject {
    Q_OBJECT
public:
    static inline const QString mainID = QStringLiteral("main");
    static inline const QString composeID = QStringLiteral("compose");
    static inline const QString imapSetupID = QStringLiteral("imap-setup");
    static inline const QString settingsID = QStringLiteral("settings");

    // A single window: how to make it (a top-level widget, parentless) and
    // how it is placed the first time. An empty size leaves the window's own.
    struct Scene {
        std::function<QWidget*()> make;
        QString title;
        QSize minimumSize;
        QSize initialSize;
        // Centred on the screen; otherwise placed over the main window.
        bool centred = false;
        // Opened while the main window shows its part kept in sight
        // (`keepInSight`), the window goes below that part instead, so it
        // does not hide the screen it was opened from, and stays on the
        // screen when it grows.
        bool leavesInSight = false;
    };
    // A compose window for one draft.
    using ComposeFactory = std::function<QWidget*(const UUID& id, const ComposeDraft& draft)>;

    static constexpr QSize composeInitialSize{680, 560};

    // How far each further compose window is moved from the one before, and
    // after how many the steps start over.
    static constexpr int cascadeStep = 28;
    static constexpr int maxCascade = 8;

    explicit WindowManager(AppModel& model, QObject* parent = nullptr);
    ~WindowManager() override;

    AppModel& model() const;

    void registerScene(const QString& id, Scene scene);
    void registerCompose(ComposeFactory make);

    // Shows the single window `id`: raises it when it is open, else makes it.
    // Returns the window; null for an id with no scene.
    QWidget* open(const QString& id);
    // The compose window for `draftID`: raised when one is open; else made
    // when the model holds a seed for it; else none. The seed lives as long
    // as its window and is dropped when the window goes away.
    QWidget* openCompose(const UUID& draftID);

    // The open window of `id` or `draftID`, if any.
    QWidget* window(const QString& id) const;
    QWidget* composeWindow(const UUID& draftID) const;
    int composeWindowCount() const;

    // The window-opening action handed to views and the model ("imap-setup").
    std::function<void(const QString& id)> opener();

    // A part of the main window that windows of scenes which leave it in
    // sight are placed below while it is shown (null for none).
    void keepInSight(QWidget* part);

    // The room between the part kept in sight and a window placed below it.
    static constexpr int inSightGap = 12;

signals:
    void windowOpened(const QString& id, QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void present(QWidget* window);
    // Centres `window` over the main window, `cascade` steps down and right,
    // kept on the main window's screen; nothing while the main window is not
    // shown. With `below`, a shown part of the main window, the window is
    // centred under that part instead, as far as the screen has room.
    void placeOverMain(QWidget& window, int cascade, const QWidget* below = nullptr) const;
    // `frame` moved as little as it takes to lie within `room`, as far as it
    // fits (its top left corner stays inside).
    static QRect keptWithin(QRect frame, const QRect& room);

    QPointer<AppModel> model_;
    std::map<QString, Scene> scenes_;
    std::map<QString, QPointer<QWidget>> windows_;
    ComposeFactory composeFactory_;
    std::map<UUID, QPointer<QWidget>> composeWindows_;
    QPointer<QWidget> inSight_;
};

} // namespace qp
