/*
 * Tests the composing and privacy tabs of settings. ComposingSettingsView is built over the
 * preferences with a given list of font families, so the family picker does not depend on
 * installed fonts; tests find its combos by order and its sample label by text, and check that
 * pickers and the signature editor write preferences and follow stored values. PrivacySettingsView
 * is built over the model: once it is shown it measures the downloaded message cache, and after
 * confirmation it deletes the cache. Tests check that measurement, the delete button's state, and
 * the three reader toggles.
 */
#include "SettingsFixture.hpp"
#include "app/settings/ComposingSettingsView.hpp"
#include "app/settings/FontChoices.hpp"
#include "app/settings/PrivacySettingsView.hpp"
#include "app/shell/ShellText.hpp"
#include "support/WindowWait.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace qp::test {
namespace {

class ComposingSettingsTest : public SettingsFixture {
public:
    // The default families hold a dot-prefixed name and mixed case, which the picker is expected
    // to drop and to sort without regard to case.
    ComposingSettingsView* open(QStringList families = {"Beta", ".Hidden", "alpha", "Gamma"}) {
        view = new ComposingSettingsView(*preferences, nullptr, families);
        view->show();
        EXPECT_TRUE(waitExposed(*view, 5000));
        return view;
    }
    // The index follows findChildren order, which the tests take as format, family and size.
    QComboBox* combo(int index) const { return view->findChildren<QComboBox*>().at(index); }
    // Found by its text, which stays the fixed sample string while its font changes.
    QLabel* sample() const {
        for (QLabel* label : view->findChildren<QLabel*>()) {
            if (label->text() == ComposingSettingsView::sample) {
                return label;
            }
        }
        return nullptr;
    }

    QPointer<ComposingSettingsView> view;
};

TEST_F(ComposingSettingsTest, DefaultsShowAndPickersWriteWhatTheyShow) {
    start();
    QSignalSpy written(preferences.get(), &Preferences::changed);
    open();
    // Opening shows the stored values without writing any preference.
    EXPECT_EQ(written.count(), 0);
    EXPECT_EQ(view->height(), ComposingSettingsView::contentHeight);
    EXPECT_EQ(combo(0)->currentText(), "Plain Text");
    EXPECT_EQ(combo(1)->currentText(), "System Font");
    EXPECT_EQ(combo(2)->currentText(), "13 pt");
    EXPECT_EQ(combo(2)->count(), 9);
    // System Font, a separator, then the families in order.
    QStringList shown;
    // Starts at 2 to skip "System Font" and the separator; ".Hidden" is left out and "alpha" sorts
    // before "Beta".
    for (int i = 2; i < combo(1)->count(); ++i) {
        shown << combo(1)->itemText(i);
    }
    EXPECT_EQ(shown, (QStringList{"alpha", "Beta", "Gamma"}));

    combo(2)->setFocus();
    // Down from "13 pt" selects the next of the nine rows, writing 14 and resizing the sample to
    // match.
    QTest::keyClick(combo(2), Qt::Key_Down);
    EXPECT_DOUBLE_EQ(preferences->real("composeFontSize"), 14);
    EXPECT_EQ(sample()->font().pixelSize(), 14);
    combo(0)->setFocus();
    QTest::keyClick(combo(0), Qt::Key_Down);
    EXPECT_TRUE(preferences->boolean("composeRichText"));
}

TEST_F(ComposingSettingsTest, UnmatchedStoredValuesShowNoRowAndTheSampleClamps) {
    start();
    struct Case {
        QVariant size;
        QString family;
        int sizeRow;
        int sampleSize;
    };
    // 15 is between the listed sizes, so no row shows while the sample uses 15; 100 is out of
    // range, so the sample falls back to 13; 24 is the last row, 8, with a family that is not
    // installed.
    const Case cases[] = {
        {15.0, "", -1, 15},
        {100.0, "", -1, 13},
        {24.0, "Not Installed Anywhere", 8, 24},
    };
    open();
    for (const auto& c : cases) {
        preferences->setValue("composeFontSize", c.size);
        preferences->setValue("composeFontFamily", c.family);
        EXPECT_EQ(combo(2)->currentIndex(), c.sizeRow) << c.size.toDouble();
        EXPECT_EQ(sample()->font().pixelSize(), c.sampleSize);
        if (!c.family.isEmpty()) {
            EXPECT_EQ(combo(1)->currentIndex(), -1);
            // An unknown family selects no row, and the sample uses the same font that an empty
            // family would give.
            EXPECT_EQ(sample()->font().family(),
                      fontChoices::previewFont("", c.sampleSize).family());
        }
    }
}

TEST_F(ComposingSettingsTest, SignatureIsStoredOnEveryEditAndTheFooterNamesTheFolder) {
    start();
    preferences->setValue("signature", "Old");
    open();
    auto* editor = view->findChild<QPlainTextEdit*>();
    EXPECT_EQ(editor->toPlainText(), "Old");
    EXPECT_EQ(editor->height(), ComposingSettingsView::signatureHeight);
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    // Every keystroke is stored: "Old" plus "er" is saved as "Older" without any explicit save.
    QTest::keyClicks(editor, "er");
    EXPECT_EQ(preferences->text("signature"), "Older");
    bool footer = false;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        footer = footer || label->text().contains(ComposingSettingsView::contactsFolder());
    }
    EXPECT_TRUE(footer);
    // The contacts folder is under the test's own XDG_DATA_HOME in its temp folder, so the footer
    // never names the user's real data.
    EXPECT_TRUE(ComposingSettingsView::contactsFolder().startsWith(
        QString::fromStdString((folder.path() / "XDG_DATA_HOME").string())));
}

class PrivacySettingsTest : public SettingsFixture {
public:
    // Shown; the measurement it starts runs once the event loop turns.
    PrivacySettingsView* show() {
        view = new PrivacySettingsView(*model);
        view->show();
        return view;
    }
    PrivacySettingsView* open() {
        show();
        EXPECT_TRUE(waitExposed(*view, 5000));
        return view;
    }
    QPushButton* deleteButton() const { return view->findChild<QPushButton*>(); }

    QPointer<PrivacySettingsView> view;
};

TEST_F(PrivacySettingsTest, MeasuresARealCacheAndDeletesItAfterConfirming) {
    const Account account = addAccount(ProviderKind::imap);
    start();
    auto cache = await(model->cache(account.id));
    ASSERT_TRUE(cache);
    // A non-empty body gives a positive size on disk, which enables the delete button.
    const std::vector<std::uint8_t> body(20000, 'x');
    cache->storeMessage("m1", body);
    const auto onDisk = static_cast<std::int64_t>(cache->messageBytes());
    ASSERT_GT(onDisk, 0);

    show();
    // Until the measurement finishes the size shows an ellipsis and nothing can be deleted.
    EXPECT_EQ(view->sizeText(), "\u2026");
    EXPECT_FALSE(deleteButton()->isEnabled());
    ASSERT_TRUE(waitExposed(*view, 5000));
    ASSERT_TRUE(waitUntil([&] { return view->downloaded().has_value(); }, 5000));
    EXPECT_EQ(*view->downloaded(), onDisk);
    EXPECT_EQ(view->sizeText(), fileByteCount(onDisk));
    EXPECT_TRUE(deleteButton()->isEnabled());

    // Cancel changes nothing.
    deleteButton()->click();
    QMessageBox* box = waitForMessageBox(PrivacySettingsView::confirmTitle);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(pressButton(*box, QDialogButtonBox::RejectRole));
    EXPECT_EQ(cache->messageBytes(), static_cast<std::uint64_t>(onDisk));

    deleteButton()->click();
    box = waitForMessageBox(PrivacySettingsView::confirmTitle);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(pressButton(*box, QDialogButtonBox::DestructiveRole));
    // After the confirmed delete the view measures again and gets 0, which disables the button.
    ASSERT_TRUE(waitUntil([&] { return view->downloaded() == 0; }, 5000));
    EXPECT_FALSE(deleteButton()->isEnabled());
    EXPECT_EQ(view->sizeText(), fileByteCount(0));
}

TEST_F(PrivacySettingsTest, AMeasurementEndingAfterCloseTouchesNothing) {
    addAccount(ProviderKind::imap);
    start();
    open();
    // Deleted right after showing, while its measurement may still be running; idle() must still
    // come back once that work ends.
    delete view.data();
    EXPECT_TRUE(idle());
    // With no accounts the size is zero and there is nothing to delete.
    settingsCommands.removeAccount(model->accounts()[0]);
    open();
    ASSERT_TRUE(waitUntil([&] { return view->downloaded().has_value(); }, 5000));
    EXPECT_EQ(*view->downloaded(), 0);
    EXPECT_FALSE(deleteButton()->isEnabled());
}

TEST_F(PrivacySettingsTest, TogglesWriteTheReadersPreferences) {
    start();
    open();
    auto boxes = view->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_FALSE(boxes[0]->isChecked());
    EXPECT_TRUE(boxes[1]->isChecked());
    QTest::mouseClick(boxes[0], Qt::LeftButton);
    // Each click toggles its box, so the third box starts checked and the click turns off the
    // suspicious-link warning.
    QTest::mouseClick(boxes[2], Qt::LeftButton);
    EXPECT_TRUE(preferences->boolean("loadRemoteContent"));
    EXPECT_FALSE(preferences->boolean("warnSuspiciousLinks"));
}

} // namespace
} // namespace qp::test
