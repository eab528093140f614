/*
 * Tests the general tab of settings, built over the model and the settings commands. Its combos
 * are found by order (accent, refresh, sender) and its buttons and checkboxes by exact text. Tests
 * check that opening writes nothing, that each picker writes its preference and makes the model
 * act by listing again, starting or stopping the refresh loop, or updating the badge, and that an
 * accent change raises a restart notice and an alert. The last test runs restartApp's steps
 * directly: a window that refuses to close stops the restart, and a failed launch leaves the
 * application running with its error shown.
 */
#include "SettingsFixture.hpp"
#include "app/settings/GeneralSettingsView.hpp"
#include "app/settings/Restart.hpp"
#include "support/WindowWait.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace qp::test {
namespace {

class GeneralSettingsTest : public SettingsFixture {
public:
    GeneralSettingsView* open() {
        view = new GeneralSettingsView(*model, settingsCommands);
        view->show();
        EXPECT_TRUE(waitExposed(*view, 5000));
        return view;
    }
    QComboBox* combo(int index) const { return view->findChildren<QComboBox*>().at(index); }
    QComboBox* accent() const { return combo(0); }
    QComboBox* refresh() const { return combo(1); }
    QComboBox* sender() const { return combo(2); }
    // Matches the whole text exactly, so it finds the page-size buttons, "Restart Now" and the
    // badge checkbox alike; returns null on no match.
    QAbstractButton* button(const QString& text) const {
        for (QAbstractButton* b : view->findChildren<QAbstractButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }
    // As the user picks a row with the keyboard (each step is "activated").
    static void choose(QComboBox* box, int index) {
        box->setFocus();
        // One key press per row, so a jump from row 0 to row 4 gives four activations, each
        // written as it happens.
        while (box->currentIndex() < index) {
            QTest::keyClick(box, Qt::Key_Down);
        }
        while (box->currentIndex() > index) {
            QTest::keyClick(box, Qt::Key_Up);
        }
    }

    QPointer<GeneralSettingsView> view;
};

TEST_F(GeneralSettingsTest, ShowingTheTabRunsNothingAndShowsStoredValues) {
    const Account a = addAccount(ProviderKind::imap, "a@example.test");
    addAccount(ProviderKind::imap, "b@example.test");
    start();
    // 40 matches none of the 25, 50 or 100 buttons, so none is checked.
    preferences->setValue("pageSize", 40);
    preferences->setValue("defaultAccountID", QString::fromStdString(a.id.text()));
    QSignalSpy written(preferences.get(), &Preferences::changed);
    // The badge count is taken before opening, to show that opening pushes nothing to the badge.
    const auto badgesBefore = badge->shown.size();
    open();
    EXPECT_EQ(written.count(), 0);
    EXPECT_EQ(badge->shown.size(), badgesBefore);
    EXPECT_EQ(view->height(), GeneralSettingsView::contentHeight);
    for (const char* size : {"25", "50", "100"}) {
        EXPECT_FALSE(button(size)->isChecked()) << size;
    }
    EXPECT_EQ(refresh()->currentText(), "Every 5 minutes");
    EXPECT_EQ(sender()->count(), 3);
    EXPECT_EQ(sender()->currentText(), "a@example.test");
    // Account a is on row 1, so one row comes before the accounts, and each account row carries
    // its id as item data.
    EXPECT_EQ(sender()->itemData(1).toString(), QString::fromStdString(a.id.text()));

    // An account list change rebuilds the rows; an unknown id matches none.
    preferences->setValue("defaultAccountID", QString::fromStdString(UUID::random().text()));
    // An id that matches no account leaves the sender picker with no row selected.
    EXPECT_EQ(sender()->currentIndex(), -1);
    settingsCommands.removeAccount(model->accounts()[1]);
    EXPECT_EQ(sender()->count(), 2);
}

TEST_F(GeneralSettingsTest, PageSizeClickListsTheMailboxAgainWithTheNewSize) {
    const Account account = addAccount(ProviderKind::imap);
    start();
    // Sixty messages, so a page size of 50 still leaves more to page through.
    scripted(account).setMessages(inboxRef(), inbox(account, 60));
    model->select(SidebarItem{account.id, inboxRef()});
    ASSERT_TRUE(idle());
    open();
    EXPECT_TRUE(button("25")->isChecked());
    const auto before = scripted(account).callCount(Op::listMessages);
    QTest::mouseClick(button("50"), Qt::LeftButton);
    EXPECT_EQ(preferences->integer("pageSize"), 50);
    EXPECT_TRUE(button("50")->isChecked());
    EXPECT_FALSE(button("25")->isChecked());
    ASSERT_TRUE(waitUntil(
        [&] { return scripted(account).callCount(Op::listMessages) > before && idle(); }, 5000));
    const auto call = scripted(account).lastCall(Op::listMessages);
    ASSERT_TRUE(call);
    // The click lists the mailbox again from the start with the new limit: limit 50, offset 0, and
    // 50 of the 60 messages loaded.
    EXPECT_EQ(call->limit, 50);
    EXPECT_EQ(call->offset, 0);
    EXPECT_TRUE(call->flag);
    EXPECT_EQ(model->messages().size(), 50u);
}

TEST_F(GeneralSettingsTest, ManuallyStopsTheLoopAndAnIntervalStartsIt) {
    start();
    model->startRefreshLoop();
    ASSERT_TRUE(model->refreshLoopActive());
    open();
    // Row 4 stores 0 minutes, which stops the loop; row 2 stores 15 minutes and starts it again.
    choose(refresh(), 4);
    EXPECT_EQ(preferences->integer("refreshMinutes"), 0);
    EXPECT_FALSE(model->refreshLoopActive());
    choose(refresh(), 2);
    EXPECT_EQ(preferences->integer("refreshMinutes"), 15);
    EXPECT_TRUE(model->refreshLoopActive());
}

TEST_F(GeneralSettingsTest, BadgeToggleReachesTheSink) {
    const Account account = addAccount(ProviderKind::imap);
    start();
    model->storeCounts(account.id, {{inboxRef().key(), 7}});
    open();
    // Cleared so that back() can only come from the toggle, with the 7 unread stored before
    // opening.
    badge->shown.clear();
    QTest::mouseClick(button("Show unread count on the dock or task bar icon"), Qt::LeftButton);
    EXPECT_FALSE(preferences->boolean("showDockBadge"));
    ASSERT_FALSE(badge->shown.empty());
    EXPECT_EQ(badge->shown.back(), std::nullopt);
    QTest::mouseClick(button("Show unread count on the dock or task bar icon"), Qt::LeftButton);
    EXPECT_EQ(badge->shown.back(), std::optional<std::string>("7"));
}

TEST_F(GeneralSettingsTest, AccentNoticeAndAlertFollowTheLaunchChoice) {
    struct Case {
        QString stored; // before the start
        int chosen;     // row picked, -1: none
        bool notice;    // after the choice
        bool alert;
        int rowShownAtStart;
    };
    const Case cases[] = {
        {"", 1, true, true, 0},          {"", 0, false, false, 0}, {"system", 0, true, true, 1},
        {"purple", -1, true, false, -1}, // unknown: counts as quillpost, yet differs
        {"purple", 0, false, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString() + " -> " + std::to_string(c.chosen));
        auto prefs = std::make_shared<Preferences>(QString::fromStdString(
            (folder.path() / ("accent" + std::to_string(&c - cases) + ".ini")).string()));
        if (!c.stored.isEmpty()) {
            prefs->setValue("accent", c.stored);
        }
        preferences = prefs;
        start();
        // Defaults are registered after start() so that an empty stored accent reads as row 0.
        model->preferences().registerAppDefaults();
        open();
        EXPECT_EQ(accent()->currentIndex(), c.rowShownAtStart);
        if (c.chosen >= 0) {
            choose(accent(), c.chosen);
        }
        EXPECT_EQ(view->restartNoticeShown(), c.notice);
        EXPECT_EQ(button("Restart Now")->isVisible(), c.notice);
        QMessageBox* alert =
            c.alert ? waitForMessageBox(GeneralSettingsView::restartTitle) : nullptr;
        EXPECT_EQ(alert != nullptr, c.alert);
        if (alert) {
            EXPECT_EQ(alert->informativeText(), GeneralSettingsView::restartMessage);
            // What a restart does to open compose windows: a changed one asks
            // and keeps the application running (as the restart steps do).
            EXPECT_FALSE(alert->informativeText().contains(QStringLiteral("will be closed")));
            EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("asks whether to save")));
            // "Later" closes the alert without restarting, and the notice's "Restart Now" stays
            // visible for a later restart.
            ASSERT_TRUE(pressButton(*alert, QDialogButtonBox::RejectRole)); // "Later"
            EXPECT_EQ(relaunches, 0);
            EXPECT_TRUE(button("Restart Now")->isVisible());
            QTest::mouseClick(button("Restart Now"), Qt::LeftButton);
            EXPECT_EQ(relaunches, 1);
            relaunches = 0;
        }
        // Cleanup for each case: the view goes before the windows and model it refers to, and the
        // refresh loop is stopped and waited out before the model is reset.
        delete view.data();
        windows.reset();
        preferences->setValue("refreshMinutes", 0);
        model->startRefreshLoop();
        ASSERT_TRUE(idle());
        model.reset();
    }
}

// A window that refuses to close, as a compose window with changes does
// when the user keeps it.
class KeptWindow : public QWidget {
protected:
    // Ignoring the event keeps the window open, so close() on it returns false.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

TEST_F(GeneralSettingsTest, RestartStopsAtARefusingWindowAndStaysWhenTheStartFails) {
    start();
    registerMainStandIn();
    int launches = 0;
    int quits = 0;
    int listenerStops = 0;
    // The desktop steps supply the real window closing, while launch and quit are replaced below
    // so nothing is started or ended.
    RestartSteps steps = RestartSteps::desktop(*model, *windows, [&] { ++listenerStops; });
    steps.launch = [&](QString& error) {
        ++launches;
        error = "no such program";
        return false;
    };
    steps.quit = [&] {
        ++quits;
    };

    auto* kept = new KeptWindow;
    kept->show();
    // Windows are closed before anything else, so a refusing window stops the restart before
    // launch or the listener stop.
    EXPECT_FALSE(restartApp(steps));
    EXPECT_EQ(launches, 0);
    EXPECT_EQ(listenerStops, 0);
    EXPECT_TRUE(kept->isVisible());
    delete kept;

    auto* plain = new QWidget;
    plain->setAttribute(Qt::WA_DeleteOnClose);
    plain->show();
    // The plain window closes, but the launch fails: there is no quit, the launch error reaches
    // the model, and the main window is shown again.
    EXPECT_FALSE(restartApp(steps));
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(quits, 0);
    // Still true after the failed start, so closing the last window can quit the application.
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>("no such program"));
    ASSERT_NE(windows->window(WindowManager::mainID), nullptr);
    EXPECT_TRUE(windows->window(WindowManager::mainID)->isVisible());

    steps.launch = [&](QString&) {
        return true;
    };
    EXPECT_TRUE(restartApp(steps));
    EXPECT_EQ(quits, 1);
    // The listener is stopped on each attempt that gets past the windows, failed or not, which
    // makes two.
    EXPECT_EQ(listenerStops, 2);
}

} // namespace
} // namespace qp::test
