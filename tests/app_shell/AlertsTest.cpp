#include "app/shell/Alerts.hpp"

#include "support/EventLoopWait.hpp"
#include "support/WidgetFixture.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

// The labels of the box whose text is `text`.
QLabel* labelShowing(QMessageBox& box, const QString& text) {
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

TEST(ErrorAlert, ShowsTheMessageVerbatimWithOneOKButton) {
    QWidget window;
    window.show();
    int dismissed = 0;
    const QString message = QStringLiteral("<b>x</b> & y");
    QPointer<QMessageBox> box = openErrorAlert(&window, QStringLiteral("Something went wrong"),
                                               message, [&] { ++dismissed; });
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Something went wrong"));
    QLabel* shown = labelShowing(*box, message);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), QStringLiteral("OK"));
    EXPECT_EQ(box->buttonRole(box->buttons().front()), QMessageBox::RejectRole);

    ASSERT_TRUE(pressButton(*box, QDialogButtonBox::RejectRole));
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(waitUntil([&] { return box.isNull(); }, 5000));
}

TEST(ErrorAlert, EscapeDismissesItToo) {
    QWidget window;
    window.show();
    int dismissed = 0;
    QPointer<QMessageBox> box = openErrorAlert(&window, QStringLiteral("Draft Not Saved"),
                                               QStringLiteral("No."), [&] { ++dismissed; });
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(waitUntil([&] { return box.isNull(); }, 5000));
}

TEST(ErrorAlert, ALaterMessageReplacesTheShownOneAsPlainText) {
    QWidget window;
    window.show();
    QPointer<QMessageBox> box =
        openErrorAlert(&window, QStringLiteral("Something went wrong"), QStringLiteral("one"), {});
    setAlertMessage(*box, QStringLiteral("<i>two</i>"));
    QLabel* shown = labelShowing(*box, QStringLiteral("<i>two</i>"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    box->reject();
}

TEST(Alert, IsWideEnoughForItsWholeTitle) {
    QWidget window;
    window.show();
    // Titles window managers cut short when the box was only as wide as its
    // buttons and text.
    for (const QString& title :
         {QStringLiteral("Something went wrong"), QStringLiteral("Message Not Sent"),
          QStringLiteral("Remove new@example.test?"),
          QStringLiteral("Delete folder “Travel/2026/Spring/Receipts”?")}) {
        SCOPED_TRACE(title.toStdString());
        QPointer<QMessageBox> error = openErrorAlert(&window, title, QStringLiteral("x"), {});
        ASSERT_TRUE(error);
        EXPECT_GE(error->width(), alertWidthForTitle(title));
        error->close();

        // Made here and set up afterwards, as every other alert is.
        QPointer<QMessageBox> box = makeAlert(&window);
        box->setWindowTitle(title);
        box->setIcon(QMessageBox::Warning); // rebuilds the box's layout
        box->setText(QStringLiteral("Sure?"));
        box->addButton(QMessageBox::Cancel);
        box->show();
        EXPECT_GE(box->width(), alertWidthForTitle(title));
        // Shown again after a change of title, it still fits.
        box->hide();
        box->setWindowTitle(title + title);
        box->show();
        // (Never wider than most of the screen.)
        EXPECT_GE(box->width(), std::min(alertWidthForTitle(title + title),
                                         box->screen()->availableGeometry().width() * 4 / 5));
        EXPECT_TRUE(box->testAttribute(Qt::WA_DeleteOnClose));
        box->close();
        EXPECT_TRUE(waitUntil([&] { return box.isNull() && error.isNull(); }, 5000));
    }
    // The title's own width, in the bold face title bars use, plus the bar's
    // buttons: more than QMessageBox allows for by itself.
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    EXPECT_GT(alertWidthForTitle(QStringLiteral("Message Not Sent")),
              QFontMetrics(bold).horizontalAdvance(QStringLiteral("Message Not Sent")) + 120);
}

} // namespace
} // namespace qp::test
