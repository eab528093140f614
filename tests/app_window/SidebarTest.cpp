/*
 * Tests the mail sidebar against the fixture's model. A SidebarView is built over that model, and
 * each test changes the model or the preferences, then reads the view's SidebarModel rows, its
 * tree, its SidebarDelegate or its menus. The rows follow the model's accounts, labels, counts and
 * notes as they change. The tree's expansion follows the "collapsedAccounts" preference in both
 * directions. Clicks and keys go through the tree, so selection is checked both in the model's
 * sidebarSelection() and in the tree's own selection. Every test adds its accounts before start()
 * and makes the sidebar after it.
 */
#include "app/model/Preferences.hpp"
#include "app/window/SidebarDelegate.hpp"
#include "app/window/SidebarModel.hpp"
#include "app/window/SidebarView.hpp"
#include "support/EventLoopWait.hpp"
#include "support/WidgetFixture.hpp"
#include "support/WindowWait.hpp"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>

namespace qp::test {
namespace {

// Helpers shared by the sidebar tests; they read the fixture's model, commands and preferences.
class SidebarTest : public WidgetFixture {
protected:
    // Builds and shows a sidebar at a fixed 220 by 600 size, so rows have rectangles for clicks
    // and grabs; the text callback it is given does nothing. The caller owns the view and must
    // keep it alive while it uses the view's rows.
    std::unique_ptr<SidebarView> makeSidebar() {
        auto view = std::make_unique<SidebarView>(*model, commands, [](const QString&) {});
        view->resize(220, 600);
        view->show();
        return view;
    }

    // The comma-separated account ids the sidebar last stored as collapsed; empty when none is
    // collapsed.
    QString collapsed() const { return preferences->text(QStringLiteral("collapsedAccounts")); }

    // Lists a menu's entries in order, with each separator as "---", so a whole menu compares as
    // one list.
    static QStringList actionTexts(QMenu& menu) {
        QStringList out;
        for (QAction* action : menu.actions()) {
            out << (action->isSeparator() ? QStringLiteral("---") : action->text());
        }
        return out;
    }

    // Returns the first action whose text matches exactly, mnemonic ampersands included, or
    // nullptr when none does.
    static QAction* actionNamed(QMenu& menu, const QString& text) {
        for (QAction* action : menu.actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }

    // The point at the middle of a row, for mouse clicks.
    static QPoint centreOf(QTreeView& tree, const QModelIndex& index) {
        return tree.visualRect(index).center();
    }
};

// A Google account and an IMAP one, in that order, give two section rows that cannot be selected.
// The IMAP account's three nested labels come after its seven mailbox rows, giving ten rows.
TEST_F(SidebarTest, RowsFollowTheModel) {
    const Account google = addAccount(ProviderKind::google);
    const Account imap = addAccount(ProviderKind::imap);
    start();
    model->storeLabels(imap.id,
                       {MailLabel{"Travel", "Travel"}, MailLabel{"Travel/2026", "Travel/2026"},
                        MailLabel{"Travel/2026/Spring", "Travel/2026/Spring"}});
    auto view = makeSidebar();
    SidebarModel& rows = *view->rows();
    // While it lives, the tester checks the model's indexes and signals on every change; Warning
    // mode reports problems as warnings instead of aborting.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Warning);

    ASSERT_EQ(rows.rowCount(), 2);
    const QModelIndex googleRow = rows.index(0, 0);
    EXPECT_EQ(googleRow.data().toString(), QString::fromStdString(google.email));
    EXPECT_FALSE(rows.flags(googleRow) & Qt::ItemIsSelectable);
    // An account without labels: its seven mailboxes only.
    ASSERT_EQ(rows.rowCount(googleRow), 7);
    // The mailbox names depend on the provider: the Google section has Starred at 1 and All Mail
    // at 4, the IMAP one Flagged at 1 and Junk at 5.
    EXPECT_EQ(rows.index(1, 0, googleRow).data().toString(), QStringLiteral("Starred"));
    EXPECT_EQ(rows.index(4, 0, googleRow).data().toString(), QStringLiteral("All Mail"));

    const QModelIndex imapRow = rows.index(1, 0);
    ASSERT_EQ(rows.rowCount(imapRow), 10);
    EXPECT_EQ(rows.index(1, 0, imapRow).data().toString(), QStringLiteral("Flagged"));
    EXPECT_EQ(rows.index(5, 0, imapRow).data().toString(), QStringLiteral("Junk"));
    // Row 9 is the deepest label. After the seven mailboxes come Travel at 7, 2026 at 8 and Spring
    // at 9, each shown by its last path segment.
    const QModelIndex spring = rows.index(9, 0, imapRow);
    EXPECT_EQ(spring.data().toString(), QStringLiteral("Spring"));
    // Multiplying the depth by the delegate's per-level indent gives the offset Spring is drawn
    // at, so this checks both values together.
    EXPECT_EQ(spring.data(SidebarModel::DepthRole).toInt() * SidebarDelegate::indentPerLevel, 28);
    EXPECT_EQ(rows.index(7, 0, imapRow).data(SidebarModel::DepthRole).toInt(), 0);
    // The tooltip carries the full path that the short name leaves out.
    EXPECT_TRUE(
        spring.data(Qt::ToolTipRole).toString().contains(QStringLiteral("Travel/2026/Spring")));
    ASSERT_TRUE(rows.itemAt(spring));
    // The row's item keeps the label itself, not only its shown name.
    EXPECT_EQ(rows.itemAt(spring)->ref,
              MailboxRef::label(MailLabel{"Travel/2026/Spring", "Travel/2026/Spring"}));

    // Labels of the Google account arrive: the rows are rebuilt.
    model->storeLabels(google.id, {MailLabel{"Label_1", "Work"}});
    // Storing labels for the other account rebuilds every row, so the Google section is looked up
    // again: 7 mailboxes plus Work gives 8.
    EXPECT_EQ(rows.rowCount(rows.index(0, 0)), 8);
}

// Each case stores one label list for the IMAP account, replacing the last, and compares the rows
// after the mailboxes with the expected names and depths. In these cases a label nests under a
// listed label whose path, followed by "/", starts its own; case counts. Otherwise the rest of the
// path stays in the name. In {"A", "A/B/C", "A/D"}, "A/B" is not listed, so A/B/C shows as "B/C"
// at depth 1 under A.
TEST_F(SidebarTest, ALabelWhoseParentIsNotListedNeverSitsUnderANeighbour) {
    const Account imap = addAccount(ProviderKind::imap);
    start();
    auto view = makeSidebar();
    SidebarModel& rows = *view->rows();
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Warning);
    using Row = std::pair<QString, int>; // shown name, depth
    struct Case {
        std::vector<std::string> paths; // in the model's order
        std::vector<Row> shown;
    };
    const Case cases[] = {
        // A parent the server lists as \Noselect (so not a label): the child
        // shows its whole path at the top, not under Trash.
        {{"Projects/Falcon"}, {{"Projects/Falcon", 0}}},
        {{"Archive", "Projects/Falcon", "Projects/Falcon/Docs"},
         {{"Archive", 0}, {"Projects/Falcon", 0}, {"Docs", 1}}},
        // A listed grandparent: the rest of the path below it.
        {{"A", "A/B/C", "A/D"}, {{"A", 0}, {"B/C", 1}, {"D", 1}}},
        // A child listed after a neighbour that sorts between it and its
        // parent still comes straight under the parent.
        {{"Work", "Work Old", "Work/2026"}, {{"Work", 0}, {"2026", 1}, {"Work Old", 0}}},
        {{"b/x", "a", "b"}, {{"a", 0}, {"b", 0}, {"x", 1}}},
        // Names equal but for case are different folders.
        {{"Work", "work", "Work/x", "work/y"}, {{"Work", 0}, {"x", 1}, {"work", 0}, {"y", 1}}},
        {{"/", "a"}, {{"/", 0}, {"a", 0}}},
    };
    for (const auto& c : cases) {
        std::vector<MailLabel> labels;
        for (const auto& path : c.paths) {
            labels.push_back(MailLabel{path, path});
        }
        model->storeLabels(imap.id, labels);
        const QModelIndex section = rows.index(0, 0);
        std::vector<Row> shown;
        // Rows 0 to 6 are the mailboxes; labels start at row 7.
        for (int row = 7; row < rows.rowCount(section); ++row) {
            const QModelIndex index = rows.index(row, 0, section);
            shown.emplace_back(index.data().toString(),
                               index.data(SidebarModel::DepthRole).toInt());
            // Every row is still the label it shows, and selectable.
            ASSERT_NE(rows.labelAt(index), nullptr);
            // Whatever nesting is chosen, the shown name is a tail of the label's path.
            EXPECT_TRUE(QString::fromStdString(rows.labelAt(index)->path)
                            .endsWith(index.data().toString()));
            EXPECT_TRUE(rows.flags(index) & Qt::ItemIsSelectable);
        }
        // Streaming the first path names the failing case in the output.
        EXPECT_EQ(shown, c.shown) << c.paths.front();
    }
}

// Only nonzero unread counts give a badge. The inbox's 1 shows; the 0 stored for Sent at row 2
// gives empty text, and so does row 6, which has no count at all. Storing 0 for the inbox then
// clears its badge.
TEST_F(SidebarTest, BadgesShowOnlyUnreadCounts) {
    const Account account = addAccount(ProviderKind::imap);
    start();
    auto view = makeSidebar();
    SidebarModel& rows = *view->rows();
    model->storeCounts(account.id, {{"system:inbox", 1}, {"system:sent", 0}});
    const QModelIndex section = rows.index(0, 0);
    EXPECT_EQ(SidebarDelegate::badgeText(rows.index(0, 0, section)), QStringLiteral("1"));
    EXPECT_EQ(SidebarDelegate::badgeText(rows.index(2, 0, section)), QString());
    EXPECT_EQ(SidebarDelegate::badgeText(rows.index(6, 0, section)), QString());
    model->storeCounts(account.id, {{"system:inbox", 0}});
    EXPECT_EQ(SidebarDelegate::badgeText(rows.index(0, 0, section)), QString());
}

// The preference holds collapsed account ids joined by commas. The sidebar reads it when it is
// made and after any change, and writes it back sorted, with no empty entries, whenever a section
// is expanded or collapsed.
TEST_F(SidebarTest, CollapsedSectionsAreStoredSortedAndClean) {
    Account x = addAccount(ProviderKind::imap);
    Account y = addAccount(ProviderKind::google);
    start();
    const QString xText = QString::fromStdString(x.id.text());
    const QString yText = QString::fromStdString(y.id.text());
    ASSERT_EQ(xText, xText.toUpper());
    // The seeded text has empty entries and a trailing comma, which the sidebar must read past; y
    // is not listed, so it starts expanded.
    preferences->setValue(QStringLiteral("collapsedAccounts"), QStringLiteral(",,") + xText + ",");
    auto view = makeSidebar();
    QTreeView& tree = *view->tree();
    SidebarModel& rows = *view->rows();
    EXPECT_FALSE(tree.isExpanded(rows.accountIndex(x.id)));
    EXPECT_TRUE(tree.isExpanded(rows.accountIndex(y.id)));

    // Expanding by the user stores the clean text.
    tree.expand(rows.accountIndex(x.id));
    // With x expanded no account is collapsed, and the stored text is empty instead of the seeded
    // commas.
    EXPECT_EQ(collapsed(), QString());

    // Two collapsed in either order: the same sorted text.
    const QString both = std::min(xText, yText) + "," + std::max(xText, yText);
    // Collapsing y then x here, and x then y below, must both store the two ids in sorted order.
    tree.collapse(rows.accountIndex(y.id));
    tree.collapse(rows.accountIndex(x.id));
    EXPECT_EQ(collapsed(), both);
    tree.expand(rows.accountIndex(x.id));
    tree.expand(rows.accountIndex(y.id));
    tree.collapse(rows.accountIndex(x.id));
    tree.collapse(rows.accountIndex(y.id));
    EXPECT_EQ(collapsed(), both);

    // The stored text drives the view, and survives a rebuild of the rows.
    preferences->setValue(QStringLiteral("collapsedAccounts"), QString());
    // Clearing the preference expands x in the open view at once.
    EXPECT_TRUE(tree.isExpanded(rows.accountIndex(x.id)));
    preferences->setValue(QStringLiteral("collapsedAccounts"), yText);
    // The label change rebuilds the rows, and expansion is set again from the preference, so x
    // stays open and y stays collapsed.
    model->storeLabels(x.id, {MailLabel{"A", "A"}});
    EXPECT_TRUE(tree.isExpanded(rows.accountIndex(x.id)));
    EXPECT_FALSE(tree.isExpanded(rows.accountIndex(y.id)));
}

// Each case sets the text size preference and reads the fonts straight back, so a change applies
// while the view is open. Rows, headers and the tree use the size itself. The sign-in note's
// expected size is two less, but not below 10: 13 gives 11, 20 gives 18, and 10 stays 10.
TEST_F(SidebarTest, TextSizeIsLiveAndTheSignInNoteNeverTiny) {
    const Account account = addAccount(ProviderKind::google);
    start();
    auto view = makeSidebar();
    SidebarDelegate& delegate = *view->delegate();
    const struct {
        double textSize;
        int row;
        int note;
    } cases[] = {{10, 10, 10}, {13, 13, 11}, {20, 20, 18}};
    for (const auto& row : cases) {
        preferences->setValue(QStringLiteral("textSize"), row.textSize);
        EXPECT_EQ(delegate.rowFont().pixelSize(), row.row) << row.textSize;
        EXPECT_EQ(delegate.headerFont().pixelSize(), row.row) << row.textSize;
        // The header font stays bold at every size.
        EXPECT_TRUE(delegate.headerFont().bold());
        EXPECT_EQ(delegate.reauthFont().pixelSize(), row.note) << row.textSize;
        EXPECT_EQ(view->tree()->font().pixelSize(), row.row);
    }
    SidebarModel& rows = *view->rows();
    // The needs-reauth flag is read on the header row and follows the model's set; the header's
    // tooltip names the account's email.
    EXPECT_FALSE(rows.index(0, 0).data(SidebarModel::NeedsReauthRole).toBool());
    model->insertNeedsReauth(account.id);
    EXPECT_TRUE(rows.index(0, 0).data(SidebarModel::NeedsReauthRole).toBool());
    EXPECT_TRUE(rows.index(0, 0)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QString::fromStdString(account.email)));
}

// The header's note while a page of the account waits for its server: it
// gives way to "Sign-in required" and says more than an earlier failure.
TEST_F(SidebarTest, TheAccountNoteSaysWhenTheServerIsWaitedFor) {
    const Account account = addAccount(ProviderKind::imap);
    // The scripted inbox has three messages, so the reload at the end has a page to load.
    scripted(account).setMessages(inboxRef(), inbox(account, 3));
    start();
    auto view = makeSidebar();
    const QModelIndex header = view->rows()->accountIndex(account.id);
    EXPECT_EQ(SidebarDelegate::accountNote(header), QString());
    // A check the user did not ask for failed earlier (in a way that is not
    // about reaching the server, which has its own retries).
    const MailError failure = MailError::protocolError("Unexpected answer to LIST.");
    // A background error sets the note to that error's own description.
    model->handleError(std::make_exception_ptr(failure), account.id,
                       AppModel::ErrorSource::background);
    EXPECT_EQ(SidebarDelegate::accountNote(header),
              QString::fromStdString(failure.errorDescription()));

    // The gate holds the next listMessages call, so the reload waits until the gate opens. The
    // wait below allows the model's serverPatience, plus slack, before the account counts as
    // waiting.
    auto gate = scripted(account).holdNext(Op::listMessages);
    model->spawnTask([this]() -> QCoro::Task<> { co_await model->reload(); });
    ASSERT_TRUE(waitUntil([&] { return model->isWaitingForServer(account.id); },
                          AppModel::serverPatience + std::chrono::seconds(10)));
    EXPECT_EQ(SidebarDelegate::accountNote(header), QStringLiteral("Waiting for the server…"));
    EXPECT_TRUE(header.data(Qt::ToolTipRole).toString().contains("Waiting for the server…"))
        << "the tooltip has the note too";
    // Sign-in required takes over both the note and the tooltip. Removing it brings back the
    // waiting note, because the server is still held.
    model->insertNeedsReauth(account.id);
    EXPECT_EQ(SidebarDelegate::accountNote(header), SidebarDelegate::reauthText);
    const QString tip = header.data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(SidebarDelegate::reauthText)) << tip.toStdString();
    EXPECT_FALSE(tip.contains("Waiting for the server…"))
        << "waiting cannot help an account that must sign in again";
    model->removeNeedsReauth(account.id);
    EXPECT_EQ(SidebarDelegate::accountNote(header), QStringLiteral("Waiting for the server…"));

    // The server answers: the page loads and the note goes.
    gate->open();
    // Once the page arrives the waiting flag clears, the three messages load, and the earlier
    // error note is gone too.
    ASSERT_TRUE(waitUntil([&] { return !model->isWaitingForServer(account.id); },
                          std::chrono::seconds(10)));
    ASSERT_TRUE(idle());
    EXPECT_EQ(model->messages().size(), 3u);
    EXPECT_EQ(SidebarDelegate::accountNote(header), QString());
}

// The account's note is read without hovering: under the name, wrapped to
// the sidebar's width (a word wider than a line is cut, never elided), with
// its header row tall enough for every line, also after the sidebar is
// narrowed or widened.
TEST_F(SidebarTest, TheAccountNoteIsDrawnWholeUnderTheName) {
    const Account account = addAccount(ProviderKind::imap);
    start();
    auto view = makeSidebar();
    // Painting needs an exposed window, because the row image is grabbed from the viewport.
    ASSERT_TRUE(waitExposed(*view, 5000));
    QTreeView& tree = *view->tree();
    SidebarDelegate& delegate = *view->delegate();
    const QModelIndex header = view->rows()->accountIndex(account.id);
    // A single 70-character word, which the wrapping must split rather than elide.
    const std::string longWord(70, 'x');
    const std::vector<MailError> failures{
        MailError::protocolError("Could not connect to imap.mail.example-provider.test:993 "
                                 "(Connection refused)."),
        MailError::protocolError("Unexpected answer " + longWord + " to LIST."),
        MailError::rateLimited(),
    };
    // Looks for any pixel between rows top and bottom-1, clamped to the image, whose colour falls
    // in a high-red, middle-green, low-blue band; that band is what the test takes as the note's
    // orange.
    const auto orangeIn = [](const QImage& image, int top, int bottom) {
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 190 && c.green() > 90 && c.green() < 160 && c.blue() < 90) {
                    return true;
                }
            }
        }
        return false;
    };
    // Each error is drawn at three sidebar widths, and each handleError replaces the note before
    // the next one is measured.
    for (const int width : {170, 220, 280}) {
        view->resize(width, 600);
        for (const auto& failure : failures) {
            const QString note = QString::fromStdString(failure.errorDescription());
            model->handleError(std::make_exception_ptr(failure), account.id,
                               AppModel::ErrorSource::background);
            ASSERT_EQ(SidebarDelegate::accountNote(header), note);
            // The header rectangle is read only after the resize has landed and pending events,
            // layout included, have run.
            ASSERT_TRUE(waitUntil([&] { return view->width() == width; }));
            QApplication::processEvents();
            const QRect row = tree.visualRect(header);
            // The note gets the row's width less 8 px, the same room that is handed to noteLines.
            const int room = row.width() - 8;
            const QStringList lines = SidebarDelegate::noteLines(note, delegate.reauthFont(), room);
            const std::string where = std::to_string(width) + " px: " + note.toStdString();
            ASSERT_GE(lines.size(), 1) << where;
            // Wrapping may drop spaces but nothing else. With spaces removed, the joined lines
            // equal the note, so no text is lost and no ellipsis is added.
            EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), QString(note).remove(' '))
                << where;
            for (const QString& line : lines) {
                EXPECT_LE(QFontMetrics(delegate.reauthFont()).horizontalAdvance(line), room)
                    << where << " / " << line.toStdString();
            }
            const int lineSpacing = QFontMetrics(delegate.reauthFont()).lineSpacing();
            // The row must fit the header line plus one line spacing per note line; a three-line
            // note needs the header font's height plus three line spacings.
            EXPECT_GE(row.height(),
                      QFontMetrics(delegate.headerFont()).height() + lines.size() * lineSpacing)
                << where;
            // The last line is drawn inside the row, in the note's orange.
            const QImage image = tree.viewport()->grab(row).toImage();
            // The bottom strip of the grab, one line spacing plus 6 px high, must hold orange, so
            // the last line is drawn and not clipped.
            EXPECT_TRUE(orangeIn(image, row.height() - 6 - lineSpacing, row.height())) << where;
        }
    }
    // The note gone, the header is one line again.
    model->handleError(std::make_exception_ptr(failures.front()), account.id,
                       AppModel::ErrorSource::background);
    // A note is set again before its row height is measured; a successful reload then clears it,
    // and the header must shrink.
    const int noted = tree.visualRect(header).height();
    model->spawnTask([this]() -> QCoro::Task<> { co_await model->reload(); });
    ASSERT_TRUE(waitUntil([&] { return SidebarDelegate::accountNote(header).isEmpty(); }));
    EXPECT_LT(tree.visualRect(header).height(), noted);
}

// The model's selection changes only when a click picks a mailbox row. A header click, a
// Ctrl-click that deselects in the tree, and a rebuild of the rows all leave both the model and
// the tree on the same inbox.
TEST_F(SidebarTest, ClicksThatSelectNothingKeepTheSelection) {
    const Account a = addAccount(ProviderKind::imap);
    const Account b = addAccount(ProviderKind::imap);
    start();
    auto view = makeSidebar();
    QTreeView& tree = *view->tree();
    SidebarModel& rows = *view->rows();
    ASSERT_TRUE(waitExposed(*view, 5000));
    const SidebarItem inboxA{a.id, inboxRef()};
    // After start, the first account's inbox is the selection.
    ASSERT_EQ(model->sidebarSelection(), inboxA);
    // Returns the tree's single selected row as an item, or nullopt when zero or several rows are
    // selected, so a deselection shows up here.
    const auto shown = [&] {
        const auto selected = tree.selectionModel()->selectedRows();
        return selected.size() == 1 ? rows.itemAt(selected.front()) : std::nullopt;
    };
    EXPECT_EQ(shown(), inboxA);

    // A click on an account's header.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, centreOf(tree, rows.accountIndex(b.id)));
    EXPECT_EQ(model->sidebarSelection(), inboxA);
    EXPECT_EQ(shown(), inboxA);

    // A Ctrl-click on the selected row, which deselects it in the list.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      centreOf(tree, rows.indexOf(inboxA)));
    EXPECT_EQ(model->sidebarSelection(), inboxA);
    EXPECT_EQ(shown(), inboxA);

    // A reset of the rows.
    model->storeLabels(a.id, {MailLabel{"Work", "Work"}});
    // storeLabels resets the rows, and the tree's selection is restored afterwards.
    EXPECT_EQ(shown(), inboxA);

    // Another row: the model shows that mailbox.
    const SidebarItem sentB{b.id, MailboxRef::system(Mailbox::sent)};
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, centreOf(tree, rows.indexOf(sentB)));
    EXPECT_EQ(model->sidebarSelection(), sentB);
    EXPECT_EQ(shown(), sentB);
    ASSERT_TRUE(idle());
}

// Up and Down step between mailbox rows and never land on a header. From a's Trash, its last row,
// Down reaches b's Inbox.
TEST_F(SidebarTest, ArrowKeysCrossFromOneAccountToTheNext) {
    const Account a = addAccount(ProviderKind::imap);
    const Account b = addAccount(ProviderKind::imap);
    const Account c = addAccount(ProviderKind::google);
    start();
    auto view = makeSidebar();
    QTreeView& tree = *view->tree();
    ASSERT_TRUE(waitExposed(*view, 5000));
    const auto item = [](const Account& account, Mailbox mailbox) {
        return SidebarItem{account.id, MailboxRef::system(mailbox)};
    };
    // Each press focuses the tree first, then returns the model's selection after the key.
    const auto press = [&](Qt::Key key) {
        tree.setFocus();
        QTest::keyClick(&tree, key);
        return model->sidebarSelection();
    };
    model->select(item(a, Mailbox::trash));
    EXPECT_EQ(press(Qt::Key_Down), item(b, Mailbox::inbox));
    EXPECT_EQ(press(Qt::Key_Up), item(a, Mailbox::trash));
    // A collapsed section is stepped over as a whole.
    view->setAccountExpanded(b.id, false);
    EXPECT_EQ(press(Qt::Key_Down), item(c, Mailbox::inbox));
    EXPECT_EQ(press(Qt::Key_Up), item(a, Mailbox::trash));
    // Home and End reach the first and last rows, never a header; at the
    // ends the selection stays.
    EXPECT_EQ(press(Qt::Key_Home), item(a, Mailbox::inbox));
    EXPECT_EQ(press(Qt::Key_Up), item(a, Mailbox::inbox));
    EXPECT_EQ(press(Qt::Key_End), item(c, Mailbox::trash));
    EXPECT_EQ(press(Qt::Key_Down), item(c, Mailbox::trash));
    ASSERT_TRUE(idle());
}

// The context menu depends on the kind of row and of account. An IMAP mailbox row offers "New
// Folder…", a header gives no menu, and a Google label gets label actions. Row 7 of the Google
// section is its only label, named by its last segment, "R&D".
TEST_F(SidebarTest, ContextMenusNameTheAccountsKindOfLabel) {
    const Account google = addAccount(ProviderKind::google);
    const Account imap = addAccount(ProviderKind::imap);
    start();
    const MailLabel rnd{"Label_9", "Projects/R&D"};
    model->storeLabels(google.id, {rnd});
    model->storeLabels(imap.id, {MailLabel{"Travel", "Travel"}});
    auto view = makeSidebar();
    SidebarModel& rows = *view->rows();

    auto mailboxMenu = view->contextMenu(rows.index(0, 0, rows.accountIndex(imap.id)));
    ASSERT_NE(mailboxMenu, nullptr);
    EXPECT_EQ(actionTexts(*mailboxMenu), QStringList{QStringLiteral("New Folder…")});
    EXPECT_EQ(view->contextMenu(rows.accountIndex(imap.id)), nullptr);

    auto labelMenu = view->contextMenu(rows.index(7, 0, rows.accountIndex(google.id)));
    ASSERT_NE(labelMenu, nullptr);
    // In Qt action text an ampersand marks a mnemonic, so the label's "&" appears doubled as "&&".
    EXPECT_EQ(actionTexts(*labelMenu),
              (QStringList{QStringLiteral("New Label…"), QStringLiteral("New Label Inside “R&&D”…"),
                           QStringLiteral("---"), QStringLiteral("Rename “R&&D”…"),
                           QStringLiteral("Delete “R&&D”…")}));

    // Triggering an action starts no edit by itself: it sets the model's pending labelEdit, here a
    // Create for the Google account with the label as parent.
    actionNamed(*labelMenu, QStringLiteral("New Label Inside “R&&D”…"))->trigger();
    ASSERT_TRUE(model->labelEdit());
    EXPECT_EQ(model->labelEdit()->accountID, google.id);
    const auto* create = std::get_if<LabelEdit::Create>(&model->labelEdit()->kind);
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->parent, rnd);

    // A second trigger replaces the pending edit with a Rename of the same label.
    actionNamed(*labelMenu, QStringLiteral("Rename “R&&D”…"))->trigger();
    const auto* rename = std::get_if<LabelEdit::Rename>(&model->labelEdit()->kind);
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->label, rnd);

    // A deletion is held separately, in labelDeletion, and is announced by exactly one signal.
    QSignalSpy deletions(model.get(), &AppModel::labelDeletionChanged);
    actionNamed(*labelMenu, QStringLiteral("Delete “R&&D”…"))->trigger();
    ASSERT_TRUE(model->labelDeletion());
    EXPECT_EQ(model->labelDeletion()->label, rnd);
    EXPECT_EQ(model->labelDeletion()->accountID, google.id);
    EXPECT_EQ(deletions.count(), 1);
}

// The Add Account button opens its three-item menu on press. It is off while a sign-in runs and
// comes back on when the sign-in ends.
TEST_F(SidebarTest, AddAccountMenuWaitsForARunningSignIn) {
    addAccount(ProviderKind::imap);
    start();
    auto view = makeSidebar();
    QToolButton& button = *view->addAccountButton();
    EXPECT_EQ(button.text(), QStringLiteral("Add Account"));
    EXPECT_EQ(button.popupMode(), QToolButton::InstantPopup);
    ASSERT_NE(button.menu(), nullptr);
    EXPECT_EQ(button.menu()->actions().size(), 3);
    EXPECT_TRUE(button.isEnabled());
    model->setSigningIn(true);
    EXPECT_FALSE(button.isEnabled());
    model->setSigningIn(false);
    EXPECT_TRUE(button.isEnabled());
}

} // namespace
} // namespace qp::test
