// A rich compose window with its format bar, suggestions under To and two
// attachment chips, drawn by a real X server; the picture is kept in the
// build folder's screenshots/ for a person to look at.
#include "app/compose/AddressEdit.hpp"
#include "app/compose/AddressField.hpp"
#include "app/compose/ComposeTextEdit.hpp"
#include "app/compose/ComposeView.hpp"
#include "app/compose/ComposeWindow.hpp"
#include "app/compose/ContactsService.hpp"
#include "app/compose/FormatBar.hpp"
#include "app/model/Preferences.hpp"
#include "support/WidgetFixture.hpp"
#include "support/WindowWait.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QSet>
#include <fstream>

namespace qp::test {
namespace {

class ComposeScreenshot : public WidgetFixture {};

TEST_F(ComposeScreenshot, RichWindowWithSuggestionsAndChips) {
    // Two accounts, so the picture includes the From row.
    addAccount(ProviderKind::imap, "me@x.test");
    addAccount(ProviderKind::imap, "work@x.test");
    start();
    // The contacts folder does not exist; the list under To comes only from the entries set in
    // memory, one of them without a name.
    ContactsService contacts(QStringLiteral("/nonexistent"));
    contacts.setEntriesForTesting(
        {{"Ann Able", "ann@x.test"}, {"Ann Baker", "baker@x.test"}, {"", "annex@x.test"}});
    ComposeDraft draft;
    draft.accountID = accounts.front().id;
    draft.isRichText = true;
    draft.subject = "Quarterly plans";
    draft.initialHTML = "<p>Hello <b>team</b>,</p><p>the plans are attached.</p>";
    // No send or save operations are given; this test never sends or saves.
    auto* window = new ComposeWindow(*model, {}, draft, contacts);
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(waitExposed(*window, 5000));
    // Each file holds 120,000 bytes, far below the attachment limit, so both become chips; the
    // second name is long to show how a chip lays it out.
    for (const char* name : {"plans.pdf", "a-very-long-file-name-for-the-budget-2027-final.xlsx"}) {
        const auto path = folder.path() / name;
        std::ofstream(path) << std::string(120000, 'x');
        window->view().addFiles({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
    }
    QCoreApplication::processEvents(); // new chips show on the next turn
    auto* to = window->view().field(ComposeView::Field::to)->lineEdit();
    // The suggestion list only appears for a focused field, so the focus is waited for before
    // typing.
    to->setFocus();
    ASSERT_TRUE(waitUntil([&] { return to->hasFocus(); }, 5000));
    QTest::keyClicks(to, QStringLiteral("ann"));
    // All three entries contain "ann", the nameless one by its address.
    ASSERT_EQ(window->view().field(ComposeView::Field::to)->suggestions().size(), 3u);
    const QImage image = window->grab().toImage();
    // grab() returns device pixels, so the image is the window size times the device pixel ratio.
    EXPECT_EQ(image.size(), window->size() * window->devicePixelRatio());
    std::filesystem::create_directories(QP_SCREENSHOT_DIR);
    EXPECT_TRUE(image.save(QStringLiteral(QP_SCREENSHOT_DIR "/compose-rich.png")));
    // Not blank: text, icons and backgrounds give many colours.
    QSet<QRgb> colours;
    // Every third pixel each way is sampled; more than twenty distinct colours rules out a blank
    // or single-colour grab.
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 20);
    window->view().closeState().finish();
}

// A reply to all of many just opened (the caret in the body, above the
// quote; Cc wrapped from its start) and a rich
// message with its format bar, at text sizes 13 and 20.
TEST_F(ComposeScreenshot, ReplyAndFormatBarAtTwoTextSizes) {
    addAccount(ProviderKind::imap, "me@x.test");
    start();
    ContactsService contacts(QStringLiteral("/nonexistent"));
    std::filesystem::create_directories(QP_SCREENSHOT_DIR);
    const auto save = [](QWidget* window, const QString& name) {
        const QImage image = window->grab().toImage();
        EXPECT_TRUE(image.save(QStringLiteral(QP_SCREENSHOT_DIR "/") + name));
    };
    // The text size preference is set before each window is built, so both windows of a round are
    // drawn at that size.
    for (const int size : {13, 20}) {
        preferences->setValue(QStringLiteral("textSize"), size);
        ComposeDraft reply;
        reply.accountID = accounts.front().id;
        reply.to = "Ann Able <ann@x.test>";
        // Reply All to many: Cc shows its first recipients, wrapped.
        for (int i = 1; i <= 60; ++i) {
            reply.cc += (i > 1 ? ", " : "") + ("Person " + std::to_string(i) + " <person" +
                                               std::to_string(i) + "@example.test>");
        }
        reply.subject = "Re: Quarterly plans";
        // The body starts with two empty lines, so position 0, where the caret is expected, lies
        // above the quoted text.
        reply.body = "\n\nOn 14 Dec 2026 at 09:12, Ann Able <ann@x.test> wrote:\n> Can we meet "
                     "on Thursday?\n> The budget is attached.";
        auto* window = new ComposeWindow(*model, {}, reply, contacts);
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(waitExposed(*window, 5000));
        ComposeTextEdit* text = window->view().textView();
        // A reply opens with the focus in the body, not in To, and that move is waited for before
        // the picture is taken.
        ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }, 5000));
        EXPECT_EQ(text->textCursor().position(), 0);
        save(window, QStringLiteral("reply-%1.png").arg(size));
        window->view().closeState().finish();

        ComposeDraft rich;
        rich.accountID = accounts.front().id;
        rich.isRichText = true;
        rich.to = "team@x.test";
        rich.subject = "Quarterly plans";
        rich.initialHTML = "<p>Hello <b>team</b>,</p><p>the <i>plans</i> are attached.</p>";
        window = new ComposeWindow(*model, {}, rich, contacts);
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(waitExposed(*window, 5000));
        EXPECT_TRUE(window->view().formatBar()->isVisible());
        save(window, QStringLiteral("compose-format-%1.png").arg(size));
        window->view().closeState().finish();
    }
}

} // namespace
} // namespace qp::test

int main(int argc, char** argv) {
    // With a DISPLAY the windows are drawn by the X server through xcb; without one the offscreen
    // platform is used unless the caller already chose a platform.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QApplication is built first, taking the Qt options it knows out of argv, and it must exist
    // before any test creates a widget.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
