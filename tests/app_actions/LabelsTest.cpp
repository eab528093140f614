/*
 * Tests the label and folder actions of the app model: the noun used per provider kind, which
 * account a label edit targets, creating, renaming and deleting labels and how the shown mailbox
 * follows, failure reporting, and adding or removing a label on messages. beginCreateLabel and
 * beginRenameLabel store a LabelEdit in the model; commitLabelEdit and deleteLabel carry edits out
 * against the scripted server and then reload labels, messages or the selection as checked. The
 * fixture labels travel and work have equal strings, so a rename shows which of the two changes.
 */
#include "ActionsFixture.hpp"

namespace qp::test {
namespace {

using Ids = std::vector<std::string>;

class LabelsTest : public ActionsFixture {
protected:
    // On rename the first string stays and the second takes the new name, as in {"Travel",
    // "Trips"} below.
    const MailLabel travel{"Travel", "Travel"};
    const MailLabel work{"Work", "Work"};
};

// Only a Google account says "Label"; an unknown account id or none at all falls back to "Folder".
TEST_F(LabelsTest, TheNounIsLabelForGoogleOnly) {
    const auto google = addAccount(ProviderKind::google);
    const auto imap = addAccount(ProviderKind::imap);
    const auto microsoft = addAccount(ProviderKind::microsoft);
    start();
    EXPECT_EQ(model->labelNoun(google.id), "Label");
    EXPECT_EQ(model->labelNoun(imap.id), "Folder");
    EXPECT_EQ(model->labelNoun(microsoft.id), "Folder");
    EXPECT_EQ(model->labelNoun(UUID::random()), "Folder");
    EXPECT_EQ(model->labelNoun(std::nullopt), "Folder");
}

TEST_F(LabelsTest, RequestsTakeTheirAccountFromTheArgumentsElseTheSelection) {
    startWithInbox(2);
    const auto other = UUID::random();
    // Explicit account and parent are used as given, and the messages become the edit's applyTo.
    model->beginCreateLabel(other, travel, {row("m1")});
    ASSERT_TRUE(model->labelEdit());
    EXPECT_EQ(model->labelEdit()->accountID, other);
    const auto& create = std::get<LabelEdit::Create>(model->labelEdit()->kind);
    EXPECT_EQ(create.parent, travel);
    EXPECT_EQ(idsOf(create.applyTo), (Ids{"m1"}));
    const UUID firstID = model->labelEdit()->id;

    auto fromMessage = row("m2");
    fromMessage.accountID = other;
    // With no account argument, the account comes from the first message; with no messages, from
    // the sidebar selection. Each edit gets a fresh id.
    model->beginCreateLabel(std::nullopt, std::nullopt, {fromMessage});
    EXPECT_EQ(model->labelEdit()->accountID, other);
    EXPECT_NE(model->labelEdit()->id, firstID);
    model->beginCreateLabel(std::nullopt, std::nullopt, {});
    EXPECT_EQ(model->labelEdit()->accountID, account.id);

    model->beginRenameLabel(work, account.id);
    EXPECT_EQ(std::get<LabelEdit::Rename>(model->labelEdit()->kind).label, work);

    // No account anywhere: nothing.
    model->setLabelEdit(std::nullopt);
    model->setSidebarSelection(std::nullopt);
    model->beginCreateLabel(std::nullopt, std::nullopt, {});
    EXPECT_FALSE(model->labelEdit());
}

TEST_F(LabelsTest, CreatingPutsTheParentPathFirstAndLabelsTheGivenMessages) {
    startWithInbox(4);
    server().setLabelsAreTags(true);
    // The parent's path and the name are joined with "/"; without a parent a name that already
    // holds a path is sent unchanged.
    await(model->commitLabelEdit(
        LabelEdit{UUID::random(), account.id, LabelEdit::Create{travel, {}}}, "2026"));
    EXPECT_EQ(server().lastCall(Op::createLabel)->text, "Travel/2026");
    await(model->commitLabelEdit(
        LabelEdit{UUID::random(), account.id, LabelEdit::Create{std::nullopt, {}}}, "Travel/2026"));
    EXPECT_EQ(server().lastCall(Op::createLabel)->text, "Travel/2026");
    // Neither edit named messages, so no label was applied.
    EXPECT_EQ(server().callCount(Op::setLabel), 0u);

    const auto listingsOfLabels = server().callCount(Op::listLabels);
    const auto chosen = rows({"m1", "m2", "m4"});
    // The labels reload first, then the chosen rows get the new label at once; the server call is
    // read only after idle().
    await(model->commitLabelEdit(
        LabelEdit{UUID::random(), account.id, LabelEdit::Create{std::nullopt, chosen}}, "Trips"));
    // The label list was reloaded before the messages got the label.
    EXPECT_EQ(server().callCount(Op::listLabels), listingsOfLabels + 1);
    EXPECT_EQ(model->labels().at(account.id).back(), (MailLabel{"Trips", "Trips"}));
    for (const auto& id : {"m1", "m2", "m4"}) {
        EXPECT_EQ(row(id).labelIDs, (Ids{"Trips"})) << id;
    }
    EXPECT_TRUE(row("m3").labelIDs.empty());
    ASSERT_TRUE(idle());
    const auto call = server().lastCall(Op::setLabel);
    EXPECT_EQ(call->label, (MailLabel{"Trips", "Trips"}));
    EXPECT_TRUE(call->flag);
    EXPECT_EQ(std::set<std::string>(call->ids.begin(), call->ids.end()),
              (std::set<std::string>{"m1", "m2", "m4"}));
    EXPECT_EQ(model->sidebarSelection()->ref, inboxRef()) << "the new label is not selected";
}

TEST_F(LabelsTest, RenamingTheShownLabelKeepsItOnScreenUnderItsNewName) {
    // These tests use their own account and label lists instead of startWithInbox.
    account = addAccount(ProviderKind::imap);
    server().setLabels({travel, work});
    server().setMessages(MailboxRef::label(travel), inbox(account, 3, "t"));
    start();
    model->select(SidebarItem{account.id, MailboxRef::label(travel)});
    ASSERT_TRUE(idle());
    model->setSelection({"t2"});
    model->setPath({"t2"});

    // Another label: the selection stays.
    await(model->commitLabelEdit(LabelEdit{UUID::random(), account.id, LabelEdit::Rename{work}},
                                 "Job"));
    EXPECT_EQ(model->sidebarSelection()->ref, MailboxRef::label(travel));

    const MailLabel renamed{"Travel", "Trips"};
    // Messages are scripted under the renamed label so the reload after the rename finds them.
    server().setMessages(MailboxRef::label(renamed), inbox(account, 3, "t"));
    const auto listings = server().callCount(Op::listMessages);
    await(model->commitLabelEdit(LabelEdit{UUID::random(), account.id, LabelEdit::Rename{travel}},
                                 "Trips"));
    // The selection follows the renamed label, and one list reload from offset 0 runs while
    // selection and path are kept.
    EXPECT_EQ(model->sidebarSelection(), (SidebarItem{account.id, MailboxRef::label(renamed)}));
    EXPECT_EQ(model->labels().at(account.id), (std::vector<MailLabel>{renamed, {"Work", "Job"}}));
    EXPECT_EQ(server().callCount(Op::listMessages), listings + 1);
    const auto reload = *server().lastCall(Op::listMessages);
    EXPECT_TRUE(reload.flag);
    EXPECT_EQ(reload.offset, 0);
    EXPECT_EQ(model->selection(), (std::set<std::string>{"t2"})) << "not a fresh select";
    EXPECT_EQ(model->path(), (Ids{"t2"}));
}

TEST_F(LabelsTest, DeletingTheShownLabelGoesToThatAccountsInboxOnly) {
    account = addAccount(ProviderKind::imap);
    const auto second = addAccount(ProviderKind::imap);
    server().setLabels({work});
    scripted(second).setLabels({work});
    scripted(second).setMessages(MailboxRef::label(work), inbox(second, 2, "w"));
    start();
    // The second account shows its own "Work", a folder of the same name.
    model->select(SidebarItem{second.id, MailboxRef::label(work)});
    ASSERT_TRUE(idle());
    // Deleting the first account's Work leaves the second account's view and messages alone.
    await(model->deleteLabel(LabelDeletion{UUID::random(), account.id, work}));
    EXPECT_EQ(server().lastCall(Op::deleteLabel)->label, work);
    EXPECT_EQ(model->sidebarSelection(), (SidebarItem{second.id, MailboxRef::label(work)}));
    EXPECT_EQ(idsOf(model->messages()), (Ids{"w1", "w2"}));

    // Deleting the shown label moves to that account's inbox, which has no scripted messages, so
    // the list ends empty.
    await(model->deleteLabel(LabelDeletion{UUID::random(), second.id, work}));
    EXPECT_EQ(model->sidebarSelection(), (SidebarItem{second.id, inboxRef()}));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(model->messages().empty());
}

TEST_F(LabelsTest, FailedEditsAreReportedAndReloadNothing) {
    startWithInbox(2);
    const auto listingsOfLabels = server().callCount(Op::listLabels);
    // Each failNext fails only the next call of its kind; the failure text goes to errorMessage,
    // and a not-signed-in error marks the account for reauth.
    server().failNext(Op::createLabel, MailError::unsupported("Please enter a name."));
    await(model->commitLabelEdit(
        LabelEdit{UUID::random(), account.id, LabelEdit::Create{std::nullopt, {row("m1")}}}, ""));
    EXPECT_EQ(model->errorMessage(), "Please enter a name.");
    server().failNext(Op::deleteLabel, MailError::notSignedIn());
    await(model->deleteLabel(LabelDeletion{UUID::random(), account.id, work}));
    EXPECT_TRUE(model->needsReauth().contains(account.id));
    EXPECT_EQ(server().callCount(Op::listLabels), listingsOfLabels);
    EXPECT_EQ(server().callCount(Op::setLabel), 0u);
}

struct LabelIDsCase {
    Ids before;
    std::string label;
    bool applied;
    Ids after;
};

TEST_F(LabelsTest, LabelChangesLeaveASortedSetOfIds) {
    // Results are deduplicated and sorted by bytes: {"C","A","A"} plus "B" gives {"A","B","C"},
    // removing an absent label still sorts, and upper case sorts before lower case.
    const std::vector<LabelIDsCase> cases = {
        {{"C", "A", "A"}, "B", true, {"A", "B", "C"}},
        {{"C", "A", "A"}, "Z", false, {"A", "C"}},
        {{"B"}, "B", true, {"B"}},
        {{"b", "\xC3\xA9", "Z"}, "a", true, {"Z", "a", "b", "\xC3\xA9"}},
        {{"A"}, "A", false, {}},
    };
    startWithInbox(2);
    server().setLabelsAreTags(true);
    for (const auto& c : cases) {
        auto shown = model->messages();
        shown[0].labelIDs = c.before;
        model->setMessages(shown);
        // The change shows at once in the list and, after idle(), is the same in the page cache.
        model->applyLabelChange({shown[0]}, c.label, c.applied,
                                AppModel::labelStep(MailLabel{c.label, c.label}, c.applied));
        EXPECT_EQ(model->messages()[0].labelIDs, c.after);
        ASSERT_TRUE(idle());
        EXPECT_EQ(model->messages()[0].labelIDs, c.after);
        EXPECT_EQ(model->pageCache().at(0).messages[0].labelIDs, c.after);
        ASSERT_FALSE(model->errorMessage());
    }

    // A refused change puts the old list back (the reader keeps the new one).
    auto shown = model->messages();
    shown[1].labelIDs = {"C", "A"};
    model->setMessages(shown);
    model->openInReader(model->messages()[1]);
    ASSERT_TRUE(idle());
    server().failNext(
        Op::setLabel,
        MailError::unsupported("Labels can't be added to messages in this account; use Move To."));
    model->applyLabelChange({model->messages()[1]}, "B", true,
                            AppModel::labelStep(MailLabel{"B", "B"}, true));
    ASSERT_TRUE(idle());
    EXPECT_EQ(model->messages()[1].labelIDs, (Ids{"C", "A"}));
    EXPECT_EQ(model->pageCache().at(0).messages[1].labelIDs, (Ids{"C", "A"}));
    EXPECT_EQ(model->opened().at("m2").labelIDs, (Ids{"A", "B", "C"}));
    EXPECT_EQ(model->errorMessage(),
              "Labels can't be added to messages in this account; use Move To.");
}

} // namespace
} // namespace qp::test
