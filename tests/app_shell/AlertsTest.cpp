#include "app/shell/Alerts.hpp"

#include "support/WidgetFixture.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 5000));
}

TEST(ErrorAlert, EscapeDismissesItToo) {
    QWidget window;
    window.show();
    int dismissed = 0;
    QPointer<QMessageBox> box = openErrorAlert(&window, QStringLiteral("Draft Not Saved"),
                                               QStringLiteral("No."), [&] { ++dismissed; });
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 5000));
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

} // namespace
} // namespace qp::test
