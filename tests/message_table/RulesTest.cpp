// The list's plain rules: column layout, sort fields, list keys, the actions'
// titles and states, the Move To entries and the empty state.
#include "app/table/ColumnLayout.hpp"
#include "app/table/EmptyState.hpp"
#include "app/table/ListKeys.hpp"
#include "app/table/MessageActionsState.hpp"
#include "app/table/SortFields.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

// A fresh layout shows the six listed columns and hides mailbox and size. Calling setColumnVisible
// with true stores an explicit Visibility::visible on the column's entry, and the same call with
// false hides a column that is visible by default.
TEST(ColumnLayoutTest, VisibilityDefaultsAndChanges) {
    ColumnLayout layout;
    for (const char* id : {"unread", "star", "attachments", "from", "subject", "date"}) {
        EXPECT_TRUE(layout.isColumnVisible(id)) << id;
    }
    EXPECT_FALSE(layout.isColumnVisible("mailbox"));
    EXPECT_FALSE(layout.isColumnVisible("size"));
    layout.setColumnVisible("size", true);
    layout.setColumnVisible("from", false);
    EXPECT_TRUE(layout.isColumnVisible("size"));
    EXPECT_FALSE(layout.isColumnVisible("from"));
    EXPECT_EQ(layout.columns.at("size").visibility, ColumnLayout::Visibility::visible);
}

// Encoding and then decoding must return an equal layout. The layout holds an explicit visible
// mailbox, an explicit hidden star, a custom width, a moved visual index, and one entry that only
// carries defaults.
TEST(ColumnLayoutTest, RoundTrip) {
    ColumnLayout layout;
    layout.setColumnVisible("mailbox", true);
    layout.setColumnVisible("star", false);
    layout.columns["from"].width = 250;
    layout.columns["date"].visualIndex = 2;
    // operator[] inserts a subject entry with default values, so the round trip must also keep an
    // entry that differs from nothing.
    layout.columns["subject"]; // automatic, nothing else
    const auto decoded = ColumnLayout::decode(layout.encode());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, layout);
}

// Each string must make decode return an empty optional. The cases are: empty input, text that is
// not JSON, an array instead of an object, a column value that is not an object, a column without
// visibility, an unknown visibility word, a width of the wrong type, a negative width, and an
// index far larger than any int.
TEST(ColumnLayoutTest, CorruptDataGivesNone) {
    for (const char* data : {"", "not json", "[]", "{\"from\": 3}", "{\"from\": {}}",
                             "{\"from\": {\"visibility\": \"sometimes\"}}",
                             "{\"from\": {\"visibility\": \"visible\", \"width\": \"wide\"}}",
                             "{\"from\": {\"visibility\": \"visible\", \"width\": -4}}",
                             "{\"from\": {\"visibility\": \"visible\", \"index\": 1e12}}"}) {
        EXPECT_FALSE(ColumnLayout::decode(QByteArray(data))) << data;
    }
    // Unknown columns are dropped, known ones kept.
    const auto decoded = ColumnLayout::decode(
        R"({"gone": {"visibility": "visible"}, "size": {"visibility": "visible", "width": 90}})");
    // A stored column whose id is unknown ("gone") does not fail the decode. It is skipped, so
    // only size remains, with its width of 90.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->columns.size(), 1u);
    EXPECT_EQ(decoded->columns.at("size").width, 90);
}

// fromRaw matches exactly, so case matters. Empty text maps to no field, and so does "size", even
// though SortField::size exists and column sorting uses it.
TEST(SortFieldsTest, RawValuesAndTitles) {
    EXPECT_EQ(sortfields::fromRaw("attachments"), SortField::attachments);
    EXPECT_EQ(sortfields::fromRaw("Attachments"), std::nullopt);
    EXPECT_EQ(sortfields::fromRaw(""), std::nullopt);
    // Columns only: no menu field.
    EXPECT_EQ(sortfields::fromRaw("size"), std::nullopt);
    // For every case in allCases, rawValue and fromRaw must invert each other.
    for (SortField field : sortfields::allCases) {
        EXPECT_EQ(sortfields::fromRaw(sortfields::rawValue(field)), field);
    }
    EXPECT_EQ(sortfields::title(SortField::unread), "Unread");
}

// currentField and currentAscending read the order's first comparator. An empty order reads as
// date descending. A first comparator that the menu cannot show (size) reads as date, but its
// direction is kept.
TEST(SortFieldsTest, ReadingAndWritingTheOrder) {
    using O = SortOrder;
    const O dateDown{{SortField::date, false}};
    const O sizeUp{{SortField::size, true}};
    const O several{{SortField::from, true}, {SortField::date, false}, {SortField::size, true}};
    struct Case {
        const char* name;
        O order;
        SortField field;
        bool ascending;
    };
    // Trace of "size column": the first comparator is size ascending, the field falls back to
    // date, and ascending stays true. Trace of "several": the first comparator is from ascending,
    // so the result is from, true.
    for (const Case& c : std::vector<Case>{{"initial", dateDown, SortField::date, false},
                                           {"empty", {}, SortField::date, false},
                                           {"size column", sizeUp, SortField::date, true},
                                           {"several", several, SortField::from, true}}) {
        EXPECT_EQ(sortfields::currentField(c.order), c.field) << c.name;
        EXPECT_EQ(sortfields::currentAscending(c.order), c.ascending) << c.name;
    }
    // choosingField replaces the whole order with one comparator and keeps the current direction.
    // dateDown is descending, so Subject comes out descending.
    EXPECT_EQ(sortfields::choosingField(dateDown, SortField::subject),
              (O{{SortField::subject, false}}));
    EXPECT_EQ(sortfields::choosingDirection(O{{SortField::subject, false}}, true),
              (O{{SortField::subject, true}}));
    // An empty order reads as date, so choosing ascending writes a single date comparator.
    EXPECT_EQ(sortfields::choosingDirection({}, true), (O{{SortField::date, true}}));
    EXPECT_EQ(sortfields::choosingField({}, SortField::from), (O{{SortField::from, false}}));
    // sizeUp's current field reads as date, so choosing a direction writes date descending, not
    // size descending.
    EXPECT_EQ(sortfields::choosingDirection(sizeUp, false), (O{{SortField::date, false}}));
    // several starts with from ascending. That direction carries over to unread, and the other two
    // comparators are dropped.
    EXPECT_EQ(sortfields::choosingField(several, SortField::unread),
              (O{{SortField::unread, true}}));
}

// listKeyFor maps the typed text plus its modifiers. Shift and Keypad do not block a key, but
// Control, Alt and Meta do. Capital U is toggleRead while lowercase u is nothing. Empty text and
// text of more than one character map to no key.
TEST(ListKeysTest, KeysFromTextWithoutCommandModifiers) {
    EXPECT_EQ(listKeyFor("U", Qt::ShiftModifier), ListKey::toggleRead);
    EXPECT_EQ(listKeyFor("u", Qt::NoModifier), std::nullopt);
    EXPECT_EQ(listKeyFor("#", Qt::ShiftModifier), ListKey::trash);
    EXPECT_EQ(listKeyFor("j", Qt::KeypadModifier), ListKey::next);
    for (auto modifier : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
        EXPECT_EQ(listKeyFor("e", modifier), std::nullopt);
    }
    EXPECT_EQ(listKeyFor("", Qt::NoModifier), std::nullopt);
    EXPECT_EQ(listKeyFor("ee", Qt::NoModifier), std::nullopt);
}

// steppedSelection returns the one id to select after moving by step. Moves are clamped at both
// ends, and an empty row list yields nothing.
TEST(ListKeysTest, SteppedSelection) {
    const std::vector<std::string> rows{"a", "b", "c"};
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::set<std::string> selection;
        int step;
        std::optional<std::string> expected;
    };
    // With no selection, or with a selected id that is not among the rows, either direction lands
    // on the first row. With several selected, the move starts from the first of them in row
    // order: {"c","b"} starts at b (row 1), and +1 gives c.
    const std::vector<Case> cases = {
        {"empty list", {}, {"a"}, 1, std::nullopt},
        {"none selected, j", rows, {}, 1, "a"},
        {"none selected, k", rows, {}, -1, "a"},
        {"j moves down", rows, {"a"}, 1, "b"},
        {"k moves up", rows, {"b"}, -1, "a"},
        {"j on the last stays", rows, {"c"}, 1, "c"},
        {"k on the first stays", rows, {"a"}, -1, "a"},
        {"id not among the rows", rows, {"gone"}, 1, "a"},
        {"several: from the first in row order", rows, {"c", "b"}, 1, "c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(steppedSelection(c.rows, c.selection, c.step), c.expected) << c.name;
    }
}

// Builds a summary with only id, read and star state set. withSender false leaves from at its
// default, which is what the no-sender cases rely on.
MessageSummary summary(std::string id, bool read, bool starred, bool withSender = true) {
    MessageSummary m;
    m.id = std::move(id);
    m.isRead = read;
    m.isStarred = starred;
    if (withSender) {
        m.from = EmailAddress("Ann", "ann@example.test");
    }
    return m;
}

// The loops cover every combination of 0, 1 or 3 items, reader hidden or shown, five system
// mailboxes and two providers, which is 3·2·5·2 = 60 states, each checked against the rules below.
TEST(MessageActionsStateTest, TitlesAndStatesOverItemsMailboxesAndAccounts) {
    // The two accounts and the sidebar item share one id, so the sidebar item refers to whichever
    // account is passed with it.
    const UUID id = UUID::random();
    const Account google(id, ProviderKind::google, "g@example.test", std::nullopt, std::nullopt);
    const Account imap(id, ProviderKind::imap, "i@example.test", std::nullopt, std::nullopt);
    const std::vector<MessageSummary> none;
    const std::vector<MessageSummary> one{summary("1", false, false)};
    const std::vector<MessageSummary> three{summary("1", true, true), summary("2", false, true),
                                            summary("3", true, true)};
    for (const auto* items : {&none, &one, &three}) {
        for (bool reader : {false, true}) {
            for (Mailbox shown : {Mailbox::inbox, Mailbox::drafts, Mailbox::archive, Mailbox::trash,
                                  Mailbox::spam}) {
                for (const Account* account : {&google, &imap}) {
                    const auto state = MessageActionsState::of(
                        *items, SidebarItem{id, MailboxRef::system(shown)}, *account, reader);
                    const std::string where = std::to_string(items->size()) + " items, reader " +
                                              std::to_string(reader) + ", " +
                                              mailbox::rawValue(shown) + ", " + account->email;
                    const bool isOne = items->size() == 1;
                    const bool any = !items->empty();
                    EXPECT_EQ(state.openTitle, shown == Mailbox::drafts ? "Edit Draft" : "Open")
                        << where;
                    // Open is enabled only for exactly one item, and never while the reader is
                    // shown. singleEnabled and senderEnabled ignore the reader.
                    EXPECT_EQ(state.openEnabled, isOne && !reader) << where;
                    EXPECT_EQ(state.singleEnabled, isOne) << where;
                    EXPECT_EQ(state.senderEnabled, isOne) << where;
                    EXPECT_EQ(state.anyEnabled, any) << where;
                    EXPECT_EQ(state.archiveEnabled, any && shown != Mailbox::archive) << where;
                    EXPECT_EQ(state.deleteEnabled, any && shown != Mailbox::trash) << where;
                    // Only a Google account gets the Label As menu. The spam title is "Not Spam"
                    // inside Spam whatever the provider.
                    EXPECT_EQ(state.labelAsPresent, account == &google) << where;
                    EXPECT_EQ(state.spamTitle(), shown == Mailbox::spam ? "Not Spam"
                                                 : account == &google   ? "Report Spam"
                                                                        : "Mark as Junk")
                        << where;
                    // One unread among three: mark read; all starred: remove.
                    EXPECT_EQ(state.readTitle, "Mark as Read") << where;
                    // "Remove Star" appears only when there are items and all of them are starred.
                    // With no items the titles are "Add Star" and "Mark as Read", so an empty list
                    // counts neither as all starred nor as all read.
                    EXPECT_EQ(state.starTitle, items == &three ? "Remove Star" : "Add Star")
                        << where;
                }
            }
        }
    }
}

TEST(MessageActionsStateTest, EdgeRules) {
    const std::vector<MessageSummary> allRead{summary("1", true, false), summary("2", true, false)};
    // Two read messages make the read action's title "Mark as Unread".
    EXPECT_EQ(MessageActionsState::of(allRead, std::nullopt, std::nullopt, false).readTitle,
              "Mark as Unread");
    // No selection: Google's names and the label menu.
    const auto noSelection = MessageActionsState::of(allRead, std::nullopt, std::nullopt, false);
    // With no sidebar item and no account, the state falls back to the Google naming and the label
    // menu, and Archive stays enabled.
    EXPECT_TRUE(noSelection.labelAsPresent);
    EXPECT_EQ(noSelection.spamTitle(), "Report Spam");
    EXPECT_TRUE(noSelection.archiveEnabled);
    // A label named Trash is not the Trash.
    const UUID id = UUID::random();
    const auto trashLabel = SidebarItem{id, MailboxRef::label(MailLabel{"Trash", "Trash"})};
    // Delete is disabled only in the system Trash. A label whose name and id are both "Trash"
    // leaves it enabled.
    EXPECT_TRUE(MessageActionsState::of(allRead, trashLabel, std::nullopt, false).deleteEnabled);
    // One message without a sender: no sender items, Reply stays.
    const auto noSender = MessageActionsState::of({summary("1", true, false, false)}, std::nullopt,
                                                  std::nullopt, false);
    // Without a from address the sender actions are off, while single-message actions such as
    // Reply stay on.
    EXPECT_FALSE(noSender.senderEnabled);
    EXPECT_TRUE(noSender.singleEnabled);
    // senderAddressText gives "Name <address>" when there is a name and the bare address
    // otherwise.
    EXPECT_EQ(senderAddressText({summary("1", true, false)}), "Ann <ann@example.test>");
    MessageSummary bare = summary("1", true, false);
    bare.from = EmailAddress(std::nullopt, "bare@example.test");
    EXPECT_EQ(senderAddressText({bare}), "bare@example.test");
    EXPECT_EQ(senderAddressText({summary("1", true, false, false)}), std::nullopt);
    // Two messages give no text even though both have a sender, so the text exists only for a
    // single message.
    EXPECT_EQ(senderAddressText(allRead), std::nullopt);
}

// Appends " (off)" to disabled entries, so one vector comparison checks titles, their order and
// their enabled state together.
std::vector<std::string> titles(const MoveToEntries& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries.entries) {
        out.push_back(entry.title + (entry.enabled ? "" : " (off)"));
    }
    return out;
}

// moveToEntries lists the system targets first, then the labels. The mailbox being shown is
// disabled, and dividerAfter marks where the system entries end.
TEST(MoveToEntriesTest, SystemTargetsThenLabels) {
    using V = std::vector<std::string>;
    const UUID id = UUID::random();
    const Account google(id, ProviderKind::google, "g@example.test", std::nullopt, std::nullopt);
    const Account imap(id, ProviderKind::imap, "i@example.test", std::nullopt, std::nullopt);
    const MailLabel travel{"L1", "Travel"};
    const MailLabel travel2026{"L2", "Travel/2026"};
    const auto inbox = SidebarItem{id, MailboxRef::system(Mailbox::inbox)};

    // With Google names and the Inbox shown, Inbox is the disabled entry. dividerAfter is 4, the
    // count of the system entries ahead of the two labels.
    const auto withLabels = moveToEntries(inbox, google, {travel, travel2026});
    EXPECT_EQ(titles(withLabels),
              (V{"Inbox (off)", "All Mail", "Spam", "Trash", "Travel", "Travel/2026"}));
    EXPECT_EQ(withLabels.dividerAfter, 4u);

    // IMAP uses Archive and Junk. Because a label is shown here, that label is disabled and Inbox
    // is enabled.
    const auto folders = moveToEntries(SidebarItem{id, MailboxRef::label(travel)}, imap, {travel});
    EXPECT_EQ(titles(folders), (V{"Inbox", "Archive", "Junk", "Trash", "Travel (off)"}));

    // With no sidebar item and no account, Google names are used and Inbox is still disabled. With
    // no labels there is no divider.
    const auto bare = moveToEntries(std::nullopt, std::nullopt, {});
    EXPECT_EQ(titles(bare), (V{"Inbox (off)", "All Mail", "Spam", "Trash"}));
    EXPECT_EQ(bare.dividerAfter, std::nullopt);
}

// The result is true only when every message lists the label in its labelIDs. An empty list gives
// false, not true.
TEST(AllCarryLabelTest, EveryMessageMustCarryIt) {
    const MailLabel label{"L", "L"};
    MessageSummary with = summary("1", true, false);
    with.labelIDs = {"L"};
    const MessageSummary without = summary("2", true, false);
    EXPECT_TRUE(allCarryLabel({with}, label));
    EXPECT_FALSE(allCarryLabel({with, without}, label));
    EXPECT_FALSE(allCarryLabel({}, label));
}

// emptyStateFor goes through its rules in order and takes the first match: rows give none, then
// loading, then a blocked keyring for this account, then reauth for this account, then a query
// gives noResults, and otherwise noMessages.
TEST(EmptyStateTest, FirstMatchWins) {
    const UUID id = UUID::random();
    const Account account(id, ProviderKind::imap, "i@example.test", std::nullopt, std::nullopt);
    const std::set<UUID> reauth{id};
    struct Case {
        const char* name;
        bool hasMessages;
        bool loading;
        std::set<UUID> needsReauth;
        std::string query;
        EmptyState expected;
        // The default member initializer lets most cases leave out the keyring set in their
        // aggregate initialization.
        std::set<UUID> keyringBlocked = {};
    };
    const std::vector<Case> cases = {
        {"rows hide it", true, true, reauth, "q", EmptyState::none},
        {"loading beats sign-in", false, true, reauth, "q", EmptyState::loading},
        {"sign-in beats the query", false, false, reauth, "q", EmptyState::signInRequired},
        {"no query", false, false, {}, "", EmptyState::noMessages},
        {"query", false, false, {}, "q", EmptyState::noResults},
        {"rows hide the keyring", true, false, {}, "", EmptyState::none, reauth},
        {"loading beats the keyring", false, true, {}, "", EmptyState::loading, reauth},
        {"the keyring beats sign-in", false, false, reauth, "q", EmptyState::keyringProblem,
         reauth},
        {"another account's keyring",
         false,
         false,
         {},
         "",
         EmptyState::noMessages,
         {UUID::random()}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(emptyStateFor(c.hasMessages, c.loading, account, c.needsReauth, c.query,
                                c.keyringBlocked),
                  c.expected)
            << c.name;
    }
    // Without an account, no reauth entry can match, so an empty list with no query is noMessages.
    EXPECT_EQ(emptyStateFor(false, false, std::nullopt, reauth, ""), EmptyState::noMessages);
}

} // namespace
} // namespace qp
