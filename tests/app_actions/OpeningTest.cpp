/*
 * Tests how the app model opens messages, keeps the summaries of recently opened ones, opens the
 * selection, picks a mailbox, searches by sender, proposes file names and saves a message's raw
 * source. Each OpeningTest case starts the model through ActionsFixture against a scripted server
 * and drives model calls. Where an action finishes asynchronously, the case waits with idle()
 * before it checks the server's call records. OpeningTest also hands the model an AnsweringDialog,
 * so saveMessageAs gets a scripted answer instead of a window, and it reads the written file back
 * to compare its bytes.
 */
#include "ActionsFixture.hpp"

#include <QFile>
#include <fstream>
#include <sstream>

namespace qp::test {
namespace {

using Ids = std::vector<std::string>;

// Answers the save dialog with a fixed path, or cancels; records what it was asked.
class AnsweringDialog : public FileDialog {
public:
    // Records each request before it answers, so tests can count prompts and check the proposed
    // name and MIME type. When answer is reset, the coroutine yields nullopt, which the save test
    // treats as a cancel.
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QString proposedName,
                                                           QString mimeType) override {
        asked.emplace_back(proposedName, mimeType);
        co_return std::optional<QString>(answer);
    }
    std::optional<QString> answer;
    std::vector<std::pair<QString, QString>> asked;
};

class OpeningTest : public ActionsFixture {
protected:
    // A fresh dialog for each test; the saving tests pass it to startWith so the model's save
    // prompts reach it.
    OpeningTest() { dialog = std::make_shared<AnsweringDialog>(); }

    // Reads in binary mode so that CRLF pairs, bare LFs and the 0xFF byte in the save test come
    // back unchanged for an exact comparison.
    std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::shared_ptr<AnsweringDialog> dialog;
};

// With Drafts shown, opening a message turns its raw source into a compose seed instead of a
// reader path, and touches neither selection, opened summaries nor read state. Back in the inbox,
// opening works normally again.
TEST_F(OpeningTest, OpeningInDraftsReopensTheDraftElsewhereTheReader) {
    startWithInbox(3);
    server().setRawMessage("m1", "Subject: Plan\r\nTo: a@example.test\r\n\r\nBody\r\n");
    model->setSelection({"m2"});
    model->select(SidebarItem{account.id, MailboxRef::system(Mailbox::drafts)});
    ASSERT_TRUE(idle());
    // Rows are set by hand while Drafts stays selected, so m1 exists to open and the Drafts branch
    // is the one taken.
    model->setMessages(inbox(account, 3));
    model->setSelection({"m2"});
    const auto m1 = model->messages().front();
    model->open(m1);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(model->pendingCompose());
    EXPECT_EQ(model->composeSeeds().at(*model->pendingCompose()).subject, "Plan");
    EXPECT_TRUE(model->path().empty());
    EXPECT_EQ(model->selection(), (std::set<std::string>{"m2"}));
    EXPECT_TRUE(model->opened().empty());
    // A draft that is opened for editing is never marked read on the server.
    EXPECT_EQ(server().callCount(Op::setRead), 0u);

    model->select(SidebarItem{account.id, inboxRef()});
    ASSERT_TRUE(idle());
    model->open(model->messages()[2]);
    EXPECT_EQ(model->path(), (Ids{"m3"}));
    // The row is already read before idle(): the local change comes first and the setRead call
    // follows.
    EXPECT_TRUE(model->messages()[2].isRead);
    ASSERT_TRUE(idle());
    EXPECT_EQ(server().lastCall(Op::setRead)->ids, (Ids{"m3"}));
}

// The summaries of opened messages are kept for the most recently opened
// ones only; one let go opens again like any other, and the one on screen is
// always kept.
TEST_F(OpeningTest, KeepsTheMostRecentlyOpenedMessagesUpToTheLimit) {
    // With kept = K, the inbox holds K + 2 rows, so two openings beyond the limit are needed to
    // make the model let summaries go.
    const int kept = static_cast<int>(AppModel::keptOpenedMessages);
    // One page holds them all.
    preferences->setValue("pageSize", 100);
    startWithInbox(kept + 2);
    const auto rows = model->messages();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kept + 2));
    const auto openedIDs = [&] {
        std::set<std::string> out;
        for (const auto& [id, summary] : model->opened()) {
            out.insert(id);
        }
        return out;
    };
    // m1 to m<kept>, then m1 again: m2 is now the least recently opened.
    for (int i = 0; i < kept; ++i) {
        model->open(rows[i]);
    }
    model->open(rows[0]);
    ASSERT_TRUE(idle());
    // K + 1 openings with one repeat leave exactly K summaries, so nothing has been dropped yet.
    ASSERT_EQ(model->opened().size(), static_cast<std::size_t>(kept));

    struct Case {
        std::size_t row;
        std::string gone;  // let go by this opening
        std::string stays; // still kept
    };
    // Trace for the three steps: opening m<K+1> drops m2, because opening m1 again made it recent.
    // Opening m<K+2> drops m3. Reopening m2 then drops m4, the least recent at that point.
    const std::vector<Case> cases = {
        {static_cast<std::size_t>(kept), "m2", "m1"},
        {static_cast<std::size_t>(kept + 1), "m3", "m1"},
        // The one let go first opens again; m4 is the least recent then.
        {1, "m4", "m2"},
    };
    for (const Case& step : cases) {
        model->open(rows[step.row]);
        const auto ids = openedIDs();
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(kept)) << rows[step.row].id;
        EXPECT_FALSE(ids.contains(step.gone)) << rows[step.row].id;
        EXPECT_TRUE(ids.contains(step.stays)) << rows[step.row].id;
        // The message just opened is always among those kept, whatever was let go.
        EXPECT_TRUE(ids.contains(rows[step.row].id));
        EXPECT_EQ(model->path(), (Ids{rows[step.row].id}));
        // The reader finds its message even when the list no longer has it.
        const auto shown = model->messages();
        model->setMessages({});
        ASSERT_TRUE(model->openMessage());
        EXPECT_EQ(model->openMessage()->id, rows[step.row].id);
        // Restores the rows so the model's list is the same for the next step and the final idle.
        model->setMessages(shown);
    }
    ASSERT_TRUE(idle());
}

TEST_F(OpeningTest, OpenSelectedOpensTheFirstSelectedRowInListOrder) {
    startWithInbox(4);
    // Right after start, openSelected leaves the path empty.
    model->openSelected();
    EXPECT_TRUE(model->path().empty());
    // Sorted the other way round, the set's first id is not the first row.
    auto shown = model->messages();
    std::reverse(shown.begin(), shown.end());
    model->setMessages(shown);
    model->setSelection({"m2", "m3"});
    model->openSelected();
    // The list is now m4, m3, m2, m1, and the selection is {m2, m3}. The first selected row in
    // list order is m3, even though the set's own order would give m2.
    EXPECT_EQ(model->path(), (Ids{"m3"}));
    // A selected id that matches no row opens nothing.
    model->setSelection({"gone"});
    model->setPath({});
    model->openSelected();
    EXPECT_TRUE(model->path().empty());
}

TEST_F(OpeningTest, SelectMailboxUsesTheCurrentAccountElseTheFirst) {
    start();
    model->selectMailbox(MailboxRef::system(Mailbox::sent));
    EXPECT_FALSE(model->sidebarSelection());
    // The model is dropped so that the next start() builds a new one that sees the added account.
    model.reset();

    account = addAccount(ProviderKind::imap);
    start();
    // No sidebar selection, so selectMailbox must fall back to the first account.
    model->setSidebarSelection(std::nullopt);
    model->selectMailbox(MailboxRef::system(Mailbox::sent));
    EXPECT_EQ(model->sidebarSelection(),
              (SidebarItem{account.id, MailboxRef::system(Mailbox::sent)}));
    ASSERT_TRUE(idle());
}

TEST_F(OpeningTest, SearchFromSenderAsksForTheBareAddressOnPageZero) {
    startWithInbox(60);
    // Moves off page zero first, so the check on offset 0 shows that the search resets paging.
    await(model->nextPage());
    auto message = model->messages().front();
    // A display name is set so the query can be shown to use the bare address only.
    message.from = EmailAddress(std::string("Ann Example"), "ann@example.test");
    model->openInReader(message);
    ASSERT_TRUE(idle());
    model->searchFromSender(message);
    EXPECT_TRUE(model->path().empty());
    EXPECT_EQ(model->searchText(), "from:ann@example.test");
    ASSERT_TRUE(idle());
    const auto call = *server().lastCall(Op::listMessages);
    EXPECT_EQ(call.query, "from:ann@example.test");
    EXPECT_EQ(call.offset, 0);
    EXPECT_TRUE(call.flag);
    EXPECT_EQ(call.mailbox, inboxRef());
    EXPECT_EQ(model->pageIndex(), 0);

    // No sender: nothing.
    model->setPath({"m1"});
    // Without a sender, searchFromSender does nothing: the path set just above stays.
    message.from.reset();
    model->searchFromSender(message);
    EXPECT_EQ(model->path(), (Ids{"m1"}));
}

std::string repeated(const std::string& unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

TEST(ProposedFileNameTest, SubjectsBecomeSafeNamesOfAtMostEightyCharacters) {
    const std::string face = "\xF0\x9F\x98\x80";                 // four bytes
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"; // 8 bytes, one character
    const std::string family =
        "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // 11 bytes, one character
    std::string accents;
    for (int i = 0; i < 100; ++i) {
        accents += "e\xCC\x81"; // e and a combining acute: one character
    }
    std::string expectedAccents;
    for (int i = 0; i < 80; ++i) {
        expectedAccents += "e\xCC\x81";
    }
    // Worked byte counts: 62 four-byte units plus the four-byte extension make 252, while 63 would
    // make 256, over the 255 checked below. 31 eight-byte units also give 252. For the family
    // case, the expected output drops the three middle bytes of each unit. The last case keeps 1 +
    // 125 × 2 + 4 = 255 bytes. Slashes, colons and backslashes become underscores, and the leading
    // dots of the path are dropped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Message.eml"},
        {"   ", "attachment.eml"},
        {"Q3/Q4: plan", "Q3_Q4_ plan.eml"},
        {std::string(120, 'x'), std::string(80, 'x') + ".eml"},
        {accents, expectedAccents + ".eml"},
        {"..\\..\\etc\\passwd", "_.._etc_passwd.eml"},
        // Cut by bytes too, with the extension counted, on a character boundary.
        {repeated(face, 63), repeated(face, 62) + ".eml"},
        {repeated(face, 80), repeated(face, 62) + ".eml"},
        {"x" + repeated(face, 70), "x" + repeated(face, 62) + ".eml"},
        {repeated(flag, 40), repeated(flag, 31) + ".eml"},
        // The joiner goes with the other invisible format characters.
        {repeated(family, 40), repeated("\xF0\x9F\x91\xA9\xF0\x9F\x91\xA7", 31) + ".eml"},
        // One character over the whole limit: cut inside it at a code point.
        {"e" + repeated("\xCC\x81", 200), "e" + repeated("\xCC\x81", 125) + ".eml"},
    };
    for (const auto& [subject, expected] : cases) {
        EXPECT_EQ(AppModel::proposedFileName(subject), expected) << subject;
        // The 255-byte bound is checked on every case, on top of the exact name.
        EXPECT_LE(AppModel::proposedFileName(subject).size(), 255u) << subject;
    }
}

TEST_F(OpeningTest, SaveAsWritesTheProvidersBytesUnchanged) {
    account = addAccount(ProviderKind::imap);
    const std::string source =
        "From: a@example.test\r\nSubject: Q3/Q4: plan\r\n\r\nline one\r\nline two\n\xFF\r\n";
    server().setRawMessage("m1", source);
    startWith(nullptr, dialog);

    auto message = ScriptedMailProvider::summary(account.id, "m1", "Q3/Q4: plan");
    const auto target = folder.path() / "saved.eml";
    {
        // An existing, longer file at the target makes sure the save truncates: leftover trailing
        // bytes would break the equality check below.
        std::ofstream old(target, std::ios::binary);
        old << "an older file of that name, longer than the message itself............";
    }
    dialog->answer = QString::fromStdString(target.string());
    await(model->saveMessageAs(message));
    ASSERT_EQ(dialog->asked.size(), 1u);
    EXPECT_EQ(dialog->asked[0].first, "Q3_Q4_ plan.eml");
    EXPECT_EQ(dialog->asked[0].second, "message/rfc822");
    EXPECT_EQ(readFile(target), source);
    EXPECT_FALSE(model->errorMessage());

    // Cancelled: nothing written, nothing shown.
    const auto listing = [&] {
        std::set<std::filesystem::path> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
            names.insert(entry.path());
        }
        return names;
    };
    // The file is removed first, so a cancelled save that wrote anything would show up as a new
    // entry in the listing.
    std::filesystem::remove(target);
    const auto before = listing();
    dialog->answer.reset();
    await(model->saveMessageAs(message));
    EXPECT_EQ(listing(), before);
    EXPECT_FALSE(model->errorMessage());
    // A cancel still counts as a prompt: the dialog was asked a second time.
    EXPECT_EQ(dialog->asked.size(), 2u);

    // A place that cannot be written: the error is shown.
    dialog->answer = QString::fromStdString((folder.path() / "missing" / "x.eml").string());
    await(model->saveMessageAs(message));
    ASSERT_TRUE(model->errorMessage());
    EXPECT_NE(model->errorMessage()->find("couldn\u2019t be saved"), std::string::npos);

    // The source cannot be fetched: the error is shown and no dialog.
    model->setErrorMessage(std::nullopt);
    await(model->saveMessageAs(ScriptedMailProvider::summary(account.id, "nope")));
    EXPECT_EQ(model->errorMessage(), "Message not found.");
    // The count stays at three: when the source cannot be fetched, no prompt is shown.
    EXPECT_EQ(dialog->asked.size(), 3u);
}

// The proposed name for 63 four-byte units is 252 bytes long; joined to the temp folder, it must
// still be a name the file system accepts.
TEST_F(OpeningTest, TheProposedNameOfALongSubjectCanBeWritten) {
    account = addAccount(ProviderKind::imap);
    server().setRawMessage("m1", "Subject: faces\r\n\r\nbody\r\n");
    startWith(nullptr, dialog);
    std::string faces;
    for (int i = 0; i < 63; ++i) {
        faces += "\xF0\x9F\x98\x80";
    }
    dialog->answer =
        QString::fromStdString((folder.path() / AppModel::proposedFileName(faces)).string());
    await(model->saveMessageAs(ScriptedMailProvider::summary(account.id, "m1", faces)));
    EXPECT_FALSE(model->errorMessage()) << model->errorMessage().value_or("");
    EXPECT_EQ(readFile(dialog->answer->toStdString()), "Subject: faces\r\n\r\nbody\r\n");
}

} // namespace
} // namespace qp::test
