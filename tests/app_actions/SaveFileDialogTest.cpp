/*
 * Tests the SaveFileDialog adapter against a real QFileDialog. The adapter is run as a coroutine,
 * the visible dialog is found among the top-level widgets, and it is accepted or rejected from the
 * test. The adapter's answer must arrive while the test keeps control, which shows the adapter
 * does not block in a nested event loop. The second test points HOME and XDG_CONFIG_HOME at a temp
 * folder to check the starting directory and the prefilled name.
 */
#include "app/platform/SaveFileDialog.hpp"

#include "support/EventLoopWait.hpp"
#include "support/TempDir.hpp"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

// The dialog the adapter opened, once it is shown.
QFileDialog* openDialog() {
    // Polls the top-level widgets until a visible file dialog appears or the wait gives up. It
    // returns null when none is found; if several are visible, the last one seen is returned.
    QFileDialog* found = nullptr;
    (void)waitUntil(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(widget);
                    dialog && dialog->isVisible()) {
                    found = dialog;
                }
            }
            return found != nullptr;
        },
        10000);
    return found;
}

// Runs the adapter as the model does and lets `act` answer the dialog.
std::optional<QString> ask(SaveFileDialog& adapter, const std::function<void(QFileDialog*)>& act) {
    // The outer optional tells "coroutine not finished" apart from "finished with no path".
    std::optional<std::optional<QString>> answer;
    auto run = [&]() -> QCoro::Task<> {
        auto asking = adapter.chooseSaveLocation(QStringLiteral("Q3_Q4_ plan.eml"),
                                                 QStringLiteral("message/rfc822"));
        auto got = co_await asking;
        answer.emplace(std::move(got));
    };
    // The task is started before the dialog is looked for. If chooseSaveLocation blocked until the
    // dialog closed, openDialog could never run.
    auto task = run();
    QFileDialog* dialog = openDialog();
    EXPECT_NE(dialog, nullptr);
    if (dialog != nullptr) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(dialog->isModal());
        act(dialog);
    }
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 10000));
    // Returns nullopt both on cancel and when the answer never came; EXPECT_TRUE above has already
    // flagged the second case.
    return answer.value_or(std::nullopt);
}

TEST(SaveFileDialogTest, AnswersTheChosenPathOrNoneWithoutANestedLoop) {
    TempDir folder;
    SaveFileDialog adapter;
    const QString target = QString::fromStdString((folder.path() / "saved.eml").string());
    const auto chosen = ask(adapter, [&](QFileDialog* dialog) {
        EXPECT_TRUE(dialog->mimeTypeFilters().contains(QStringLiteral("message/rfc822")));
        // Turns off the overwrite confirmation so that no second prompt can hold the accept.
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        dialog->selectFile(target);
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(chosen, target);

    const auto cancelled =
        ask(adapter, [](QFileDialog* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    EXPECT_FALSE(cancelled);
}

// The dialog starts in Downloads, with the proposed name, and falls back to
// the home folder when there is no Downloads folder.
TEST(SaveFileDialogTest, StartsInDownloadsElseHome) {
    TempDir folder;
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const auto home = folder.path() / "home";
    std::filesystem::create_directories(home);
    qputenv("HOME", QByteArray::fromStdString(home.string()));
    // Pointing XDG_CONFIG_HOME into the fake home keeps the downloads location from being read
    // from the real user's configuration.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / ".config").string()));
    const auto startsIn = [] {
        SaveFileDialog adapter;
        QString shown;
        QString name;
        (void)ask(adapter, [&](QFileDialog* dialog) {
            // Canonical paths make a symlinked temp folder compare equal to the expected path.
            shown = QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
            // Reads the name from the line edit Qt's own dialog widget uses. If that child is not
            // found, the name stays empty and the later check fails.
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                name = edit->text();
            }
            static_cast<QDialog*>(dialog)->reject();
        });
        return std::pair{shown, name};
    };
    const QString homePath = QFileInfo(QString::fromStdString(home.string())).canonicalFilePath();
    // No Downloads folder exists yet, so the dialog must start in the home folder.
    EXPECT_EQ(startsIn().first, homePath);
    std::filesystem::create_directories(home / "Downloads");
    const auto [shown, name] = startsIn();
    EXPECT_EQ(shown, homePath + QStringLiteral("/Downloads"));
    EXPECT_EQ(name, QStringLiteral("Q3_Q4_ plan.eml"));
    qputenv("HOME", savedHome);
    qputenv("XDG_CONFIG_HOME", savedConfig);
}

} // namespace
} // namespace qp::test
