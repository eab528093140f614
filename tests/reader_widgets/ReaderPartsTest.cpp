/*
 * Tests two reader helpers. AttachmentSaver proposes a save name from an attachment's filename and
 * writes the bytes, throwing MailError on failure. showDeceptiveLinkAlert shows its warning as
 * plain text and runs the open callback only from the "Open Anyway" button. The alert tests hold
 * the box in a QPointer so they can wait for it to be destroyed after a click or key closes it.
 */
#include "app/reader/AttachmentSaver.hpp"
#include "app/reader/DeceptiveLinkAlert.hpp"
#include "model/MailError.hpp"
#include "support/TempDir.hpp"
#include "support/WindowWait.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

// An unreadable or missing file yields a marker, so the comparison fails instead of matching empty
// contents.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(AttachmentSaver, ProposesTheCleanedNameAndWritesWhole) {
    MailAttachment attachment;
    attachment.filename = "../../.profile";
    const QString proposed = AttachmentSaver::proposedPath(attachment);
    // The expected name contains no path separator, so the proposed file stays inside the folder
    // it is saved to.
    EXPECT_EQ(QFileInfo(proposed).fileName(), QStringLiteral("_.._.profile"));

    TempDir folder;
    const QString path = QString::fromStdString((folder.path() / "saved.bin").string());
    // The explicit length of 11 keeps the embedded NUL and the bytes after it; a C string would
    // stop at "first".
    AttachmentSaver::write(path, std::string("first\0bytes", 11));
    EXPECT_EQ(contents(path), QByteArray("first\0bytes", 11));

    // A failed write leaves what was there.
    const QString missingFolder = QString::fromStdString((folder.path() / "no" / "x").string());
    // The parent folder does not exist, so the write must throw rather than create it.
    EXPECT_THROW(AttachmentSaver::write(missingFolder, "x"), MailError);
    AttachmentSaver::write(path, "second");
    // "second" is shorter than the 11 bytes before, so exact equality shows the old file is
    // replaced whole, not overwritten in place.
    EXPECT_EQ(contents(path), QByteArray("second"));
}

TEST(DeceptiveLinkAlert, ShowsTheWarningAsPlainText) {
    QWidget parent;
    // The URL carries markup-like text; with plain text format it is shown literally rather than
    // rendered.
    const LinkRecord link{*URL::parse("http://evil.example/<b>x</b>"), "https://bank.example/"};
    bool opened = false;
    QPointer<QMessageBox> alert =
        showDeceptiveLinkAlert(&parent, link, true, [&opened] { opened = true; });
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    // This is the object name Qt gives the message box's informative label; the box's own API does
    // not expose that label's text format.
    auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(informative);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("bank.example")));

    // Cancel does nothing else, and the alert goes away.
    alert->button(QMessageBox::Cancel)->click();
    EXPECT_FALSE(opened);
    EXPECT_TRUE(waitUntil([&] { return alert.isNull(); }, 5000));
}

// Return and Escape, as the user presses them on the alert's focused
// button, leave the link closed; only the "Open Anyway" button opens it.
TEST(DeceptiveLinkAlert, ReturnAndEscapeKeepTheLinkClosed) {
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    ASSERT_TRUE(waitExposed(parent));
    const LinkRecord link{*URL::parse("http://evil.example/"), "https://bank.example/"};
    const auto showAlert = [&](bool& opened) {
        QPointer<QMessageBox> alert =
            showDeceptiveLinkAlert(&parent, link, true, [&opened] { opened = true; });
        EXPECT_TRUE(alert && waitExposed(*alert));
        // Activating the alert and waiting until focus sits inside it makes the key click below
        // reach the alert's focused button rather than the parent.
        QApplication::setActiveWindow(alert);
        EXPECT_TRUE(waitUntil(
            [&] {
                QWidget* focus = QApplication::focusWidget();
                return focus && alert && alert->isAncestorOf(focus);
            },
            5000));
        return alert;
    };
    // Key_Enter is the keypad key, tried alongside Return since either could trigger a default
    // button.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        bool opened = false;
        QPointer<QMessageBox> alert = showAlert(opened);
        ASSERT_TRUE(alert);
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_TRUE(waitUntil([&] { return alert.isNull(); }, 5000)) << key;
        EXPECT_FALSE(opened) << key;
    }
    bool opened = false;
    QPointer<QMessageBox> alert = showAlert(opened);
    ASSERT_TRUE(alert);
    QAbstractButton* open = nullptr;
    // The button is found by its text because it is not one of QMessageBox's standard buttons.
    for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == QStringLiteral("Open Anyway")) {
            open = button;
        }
    }
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_TRUE(opened);
}

} // namespace
} // namespace qp::test
