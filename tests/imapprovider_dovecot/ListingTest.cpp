/*
 * Tests of message listing against a live Dovecot server: pages newest first at any size and
 * offset, the exact IMAP commands each listing sends, text and sender search, flags changed by
 * another client, expunges, a UIDVALIDITY reset, and the snapshot and raw-message caches a later
 * provider reuses. The fixture records every command line and connection, so tests compare the
 * lines sent after a marker taken with sent().size(). Message numbers are also UIDs, subjects and
 * id prefixes, which lets each check compute the expected ids from counts.
 */
#include "imapprovider_dovecot/ProviderFixture.hpp"
#include "model/MailError.hpp"
#include "util/Base64.hpp"

#include <gmock/gmock.h>

namespace qp {
namespace {

using test::ProviderTest;
using ::testing::ElementsAre;

// Shared by every test below; the system inbox maps to the server's INBOX.
const MailboxRef inbox = MailboxRef::system(Mailbox::inbox);

// Subjects in page order, so ElementsAre also checks newest-first ordering.
std::vector<std::string> subjects(const MessagePage& page) {
    std::vector<std::string> found;
    for (const auto& message : page.messages) {
        found.push_back(message.subject);
    }
    return found;
}

TEST_F(ProviderTest, PagesRunNewestFirstInEverySize) {
    appendNumbered("INBOX", 130);
    auto provider = makeProvider();
    struct Case {
        std::int64_t size;
        std::int64_t offset;
        std::size_t count;
        int newest;
        bool hasMore;
    };
    const std::vector<Case> cases = {
        {25, 0, 25, 130, true},    {25, 25, 25, 105, true},  {25, 125, 5, 5, false},
        {50, 50, 50, 80, true},    {50, 100, 30, 30, false}, {100, 0, 100, 130, true},
        {100, 100, 30, 30, false}, {100, 200, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " offset " + std::to_string(c.offset));
        const auto page = provider->listMessages(inbox, std::nullopt, c.offset, c.size, false);
        ASSERT_EQ(page.messages.size(), c.count);
        EXPECT_EQ(page.hasMore, c.hasMore);
        EXPECT_EQ(page.total, 130);
        if (c.count > 0) {
            EXPECT_EQ(page.messages.front().subject, "Message " + std::to_string(c.newest));
            // Ids are "<uid>:<mailbox>", and the newest UID at offset o is 130 - o.
            EXPECT_EQ(page.messages.front().id, std::to_string(c.newest) + ":INBOX");
            EXPECT_EQ(page.messages.back().subject,
                      "Message " + std::to_string(c.newest - static_cast<int>(c.count) + 1));
        }
    }
    // The offset of the last non-empty page: 125 for size 25 (five full pages, then 5 messages),
    // and 100 for sizes 50 and 100.
    EXPECT_EQ(provider->lastPageOffset(inbox, std::nullopt, 25), 125);
    EXPECT_EQ(provider->lastPageOffset(inbox, std::nullopt, 50), 100);
    EXPECT_EQ(provider->lastPageOffset(inbox, std::nullopt, 100), 100);
    // One connection, one search: every page after the first is a slice of it.
    EXPECT_EQ(connectionCount(), 1u);
    EXPECT_EQ(sentCount("UID SEARCH"), 1u);
}

TEST_F(ProviderTest, FirstPageSendsTheMinimalExchangeAndARefreshOnlyReadsFlags) {
    appendNumbered("INBOX", 3);
    auto provider = makeProvider();
    const auto page = provider->listMessages(inbox, std::nullopt, 0, 25, false);
    ASSERT_EQ(page.messages.size(), 3u);
    const auto& newest = page.messages.front();
    EXPECT_EQ(newest.accountID, accountID);
    ASSERT_TRUE(newest.from);
    EXPECT_EQ(newest.from->address, "sender@example.test");
    EXPECT_EQ(newest.from->name, "Sender");
    ASSERT_EQ(newest.to.size(), 1u);
    EXPECT_EQ(newest.to[0].address, "alice@example.test");
    EXPECT_EQ(newest.mailbox, "Inbox");
    EXPECT_GT(newest.size, 100);
    EXPECT_FALSE(newest.isRead);

    // The greeting and the sign-in's answer carry the capabilities, the
    // password goes with AUTHENTICATE (SASL-IR), ESEARCH answers with one set,
    // and INBOX needs no LIST: four round trips in all.
    auto lines = sent();
    // SASL PLAIN's initial response: a NUL, the user, a NUL and the password, base64-encoded.
    const std::string plain =
        base64::encode(std::string(1, '\0') + server->user() + '\0' + server->password());
    // With 3 messages and a page of 25, the whole set 1:3 is fetched in one command, headers read
    // with BODY.PEEK so that nothing is marked read.
    EXPECT_THAT(lines,
                ElementsAre("AUTHENTICATE PLAIN " + plain, "SELECT \"INBOX\"",
                            "UID SEARCH RETURN (ALL) ALL",
                            "UID FETCH 1:3 (UID FLAGS INTERNALDATE RFC822.SIZE "
                            "BODY.PEEK[HEADER.FIELDS (DATE FROM TO SUBJECT CONTENT-TYPE)])"));
    ASSERT_EQ(connectionCount(), 1u);
    EXPECT_EQ(connections[0]->roundTrips(), 4u);

    // With the summaries cached, the flags come with the newest UIDs.
    provider->listMessages(inbox, std::nullopt, 0, 25, true);
    lines = sent();
    // The first four lines belong to the cold listing; the refresh selects INBOX again and reads
    // only flags from UID 1 up, as the page reaches down to UID 1 when there are only 3 messages.
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 4, lines.end()),
                ElementsAre("SELECT \"INBOX\"", "UID FETCH 1:* (UID FLAGS)"));
    // Peeking left the messages unread on the server.
    EXPECT_EQ(server->flags("INBOX", 1).find("\\Seen"), std::string::npos);
}

TEST_F(ProviderTest, SearchesByTextSenderAndNonASCIIWords) {
    auto client =
        IMAPClient::connect(settings(), MailAuth::password(server->password()), realFactory);
    client->append("INBOX", "", numbered(1, "Ann Example <ann@example.test>"));
    client->append("INBOX", "", numbered(2, "Bob <bob@example.test>"));
    client->append("INBOX", "",
                   "From: Carol <carol@example.test>\r\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\n"
                   "Content-Type: text/plain; charset=utf-8\r\n\r\nViele Gr\xc3\xbc\xc3\x9f"
                   "e aus K\xc3\xb6ln\r\n");
    client->close();
    auto provider = makeProvider();
    // The leading and trailing spaces are trimmed and the from: prefix searches the sender, so
    // only Ann's message matches.
    EXPECT_THAT(subjects(provider->listMessages(inbox, std::string("  from:ann "), 0, 25, false)),
                ElementsAre("Message 1"));
    EXPECT_THAT(subjects(provider->listMessages(inbox, std::string("message 2"), 0, 25, false)),
                ElementsAre("Message 2"));
    // The only non-ASCII query, so the only one that must go with CHARSET UTF-8 and a literal; the
    // count of 1 below confirms the ASCII queries do not.
    EXPECT_THAT(subjects(provider->listMessages(inbox, std::string("Köln"), 0, 25, false)),
                ElementsAre("Grüße"));
    EXPECT_EQ(sentCount("UID SEARCH RETURN (ALL) CHARSET UTF-8 TEXT {"), 1u);
    // A search does not prune: the full listing still has all three.
    EXPECT_EQ(provider->listMessages(inbox, std::nullopt, 0, 25, false).messages.size(), 3u);
    EXPECT_EQ(snapshot().at("INBOX").messages.size(), 3u);
}

// The test's expected indexes rely on newest-first order: with four messages, page index 1 is UID
// 3.
TEST_F(ProviderTest, FlagsChangedElsewhereShowOnTheNextLoad) {
    appendNumbered("INBOX", 4);
    auto provider = makeProvider();
    provider->listMessages(inbox, std::nullopt, 0, 25, false);
    server->addFlags("INBOX", 3, "\\Seen \\Flagged");
    const std::size_t before = sent().size();
    for (const bool refresh : {false, true}) {
        // Both a plain load and a refresh must show the flags another client set after the first
        // listing.
        const auto page = provider->listMessages(inbox, std::nullopt, 0, 25, refresh);
        ASSERT_EQ(page.messages.size(), 4u);
        EXPECT_TRUE(page.messages[1].isRead);
        EXPECT_TRUE(page.messages[1].isStarred);
        EXPECT_FALSE(page.messages[0].isRead);
    }
    // No header was fetched again: the kept listing's page is read for its
    // flags, and the refresh reads the newest UIDs with theirs.
    EXPECT_EQ(sentCount("UID FETCH 1:4 (UID FLAGS INTERNALDATE", before), 0u);
    EXPECT_EQ(sentCount("UID FETCH 1:4 (UID FLAGS)", before), 1u);
    EXPECT_EQ(sentCount("UID FETCH 1:* (UID FLAGS)", before), 1u);
    // The snapshot is updated with the new flag, keyed by UID 3.
    EXPECT_TRUE(snapshot().at("INBOX").messages.at(3).isRead);

    // Starred lists the flagged messages of INBOX.
    EXPECT_THAT(subjects(provider->listMessages(MailboxRef::system(Mailbox::starred), std::nullopt,
                                                0, 25, false)),
                ElementsAre("Message 3"));
}

TEST_F(ProviderTest, MessagesExpungedElsewhereLeaveTheListingAndTheSnapshot) {
    appendNumbered("INBOX", 5);
    auto provider = makeProvider();
    provider->listMessages(inbox, std::nullopt, 0, 25, false);
    // Another mailbox is selected meanwhile, so INBOX is selected afresh.
    provider->listMessages(MailboxRef::system(Mailbox::sent), std::nullopt, 0, 25, false);
    // The expunge goes through doveadm, outside this provider's connection, so the provider learns
    // of it only on the next SELECT.
    server->doveadm({"expunge", "-u", server->user(), "mailbox", "INBOX", "uid", "2:3"});

    // Selected afresh, INBOX has fewer messages than the kept listing: the
    // listing learns which went, and its total follows, without a refresh.
    auto page = provider->listMessages(inbox, std::nullopt, 0, 25, false);
    EXPECT_THAT(subjects(page), ElementsAre("Message 5", "Message 4", "Message 1"));
    EXPECT_EQ(page.total, 3);

    page = provider->listMessages(inbox, std::nullopt, 0, 25, true);
    EXPECT_THAT(subjects(page), ElementsAre("Message 5", "Message 4", "Message 1"));
    EXPECT_EQ(page.total, 3);
    const auto boxes = snapshot();
    std::vector<std::int64_t> kept;
    for (const auto& [uid, summary] : boxes.at("INBOX").messages) {
        kept.push_back(uid);
    }
    // Snapshot keys come back in ascending UID order, and only the survivors 1, 4 and 5 remain.
    EXPECT_THAT(kept, ElementsAre(1, 4, 5));
    // Listing Sent added its own box, which the INBOX pruning must leave in place.
    EXPECT_EQ(boxes.count("Sent"), 1u);
}

TEST_F(ProviderTest, UIDValidityResetRefetchesAndRefusesOldIDs) {
    appendNumbered("INBOX", 3);
    auto provider = makeProvider();
    provider->listMessages(inbox, std::nullopt, 0, 25, false);
    const std::int64_t oldValidity = snapshot().at("INBOX").uidValidity;
    server->setUIDValidity("INBOX", static_cast<std::uint32_t>(oldValidity + 1000));
    // INBOX is selected again after another mailbox, and so shows the change.
    provider->listMessages(MailboxRef::system(Mailbox::sent), std::nullopt, 0, 25, false);

    // An id issued under the old UIDVALIDITY changes nothing.
    try {
        // "2:INBOX" was issued under the old UIDVALIDITY, which the provider learned to be stale
        // when it selected INBOX again.
        provider->setRead(true, {"2:INBOX"});
        FAIL() << "no error";
    } catch (const MailError& error) {
        EXPECT_STREQ(error.what(), "This message is no longer on the server.");
    }
    EXPECT_EQ(server->flags("INBOX", 2).find("\\Seen"), std::string::npos);
    // The stale UIDVALIDITY drops INBOX from the snapshot entirely, not just the refused id.
    EXPECT_EQ(snapshot().count("INBOX"), 0u);

    // The next listing fetches every summary again under the new value.
    const std::size_t before = sent().size();
    const auto page = provider->listMessages(inbox, std::nullopt, 0, 25, false);
    EXPECT_EQ(page.messages.size(), 3u);
    EXPECT_EQ(sentCount("UID SEARCH", before), 1u);
    EXPECT_EQ(sentCount("UID FETCH 1:3 (UID FLAGS INTERNALDATE", before), 1u);
    EXPECT_EQ(snapshot().at("INBOX").uidValidity, oldValidity + 1000);
    // The same id works again once it has been listed under the new UIDVALIDITY.
    provider->setRead(true, {"2:INBOX"});
    EXPECT_NE(server->flags("INBOX", 2).find("\\Seen"), std::string::npos);
}

TEST_F(ProviderTest, ASecondProviderReadsTheSnapshotAndTheRawMessageCache) {
    appendNumbered("INBOX", 30);
    std::string raw;
    {
        auto first = makeProvider();
        first->listMessages(inbox, std::nullopt, 0, 25, false);
        raw = first->rawMessage("30:INBOX");
        EXPECT_NE(raw.find("Subject: Message 30\r\n"), std::string::npos);
        EXPECT_NE(raw.find("Body of message 30."), std::string::npos);
        const std::size_t before = sent().size();
        // The second read of the same message sends nothing: it comes from the raw-message cache.
        EXPECT_EQ(first->rawMessage("30:INBOX"), raw);
        EXPECT_EQ(sent().size(), before);
        // Peeking left it unread.
        EXPECT_EQ(server->flags("INBOX", 30).find("\\Seen"), std::string::npos);
    }
    const std::size_t connectionsBefore = connectionCount();
    // A new provider on the same cache, with nothing listed yet in its own session.
    auto second = makeProvider();
    // Straight from the cache: no connection at all.
    EXPECT_EQ(second->rawMessage("30:INBOX"), raw);
    EXPECT_EQ(connectionCount(), connectionsBefore);

    const std::size_t before = sent().size();
    const auto page = second->listMessages(inbox, std::nullopt, 0, 25, false);
    EXPECT_EQ(page.messages.size(), 25u);
    // Warm: after the sign-in only SELECT and one FETCH of the newest UIDs
    // with their flags; no search, no header.
    auto lines = sent();
    // Skipping one more line than the marker leaves out the new provider's sign-in; with 30
    // messages and a page of 25, the lowest UID the first page needs is 30 - 25 + 1 = 6, hence
    // 6:*.
    EXPECT_THAT(
        std::vector<std::string>(lines.begin() + static_cast<long>(before) + 1, lines.end()),
        ElementsAre("SELECT \"INBOX\"", "UID FETCH 6:* (UID FLAGS)"));
    // The next page was never listed: the UIDs below are read with their
    // flags, and only their headers are fetched.
    const std::size_t next = sent().size();
    second->listMessages(inbox, std::nullopt, 25, 25, false);
    lines = sent();
    // Only page 1 was ever listed, so UIDs 5 down to 1 have no cached summary: their flags are
    // read first, then their headers.
    EXPECT_THAT(std::vector<std::string>(lines.begin() + static_cast<long>(next), lines.end()),
                ElementsAre("UID FETCH 1:5 (UID FLAGS)",
                            "UID FETCH 1:5 (UID FLAGS INTERNALDATE RFC822.SIZE "
                            "BODY.PEEK[HEADER.FIELDS (DATE FROM TO SUBJECT CONTENT-TYPE)])"));
}

TEST_F(ProviderTest, WithoutACacheNothingIsStoredAndEveryOpeningFetches) {
    appendNumbered("INBOX", 1);
    // Passing false builds the provider with no cache, so the raw message below is fetched twice
    // and no snapshot is written.
    auto provider = makeProvider(false);
    provider->listMessages(inbox, std::nullopt, 0, 25, false);
    provider->rawMessage("1:INBOX");
    provider->rawMessage("1:INBOX");
    EXPECT_EQ(sentCount("UID FETCH 1 (UID BODY.PEEK[])"), 2u);
    EXPECT_TRUE(snapshotBytes().empty());
}

TEST_F(ProviderTest, UnknownAndVanishedMessages) {
    appendNumbered("INBOX", 2);
    auto provider = makeProvider();
    try {
        // An id with no "<uid>:" part is refused before any connection is opened.
        provider->rawMessage("INBOX");
        FAIL() << "no error";
    } catch (const MailError& error) {
        EXPECT_STREQ(error.what(), "Mail protocol error: Unknown message.");
    }
    EXPECT_EQ(connectionCount(), 0u);
    provider->listMessages(inbox, std::nullopt, 0, 25, false);
    // UID 2 had been listed, so the provider knows it; only the server's answer shows that it is
    // gone.
    server->doveadm({"expunge", "-u", server->user(), "mailbox", "INBOX", "uid", "2"});
    try {
        provider->rawMessage("2:INBOX");
        FAIL() << "no error";
    } catch (const MailError& error) {
        EXPECT_STREQ(error.what(), "This message is no longer on the server.");
    }
}

TEST_F(ProviderTest, AnUnreadableSnapshotReadsAsEmptyAndIsWrittenAfresh) {
    appendNumbered("INBOX", 2);
    // A snapshot whose only message entry has a non-numeric key and no fields: the provider reads
    // it as empty, lists afresh and overwrites it.
    const std::string garbage = "{\"INBOX\":{\"uidValidity\":1,\"messages\":{\"x\":{}}}}";
    cache->storeSnapshot("imap", std::vector<std::uint8_t>(garbage.begin(), garbage.end()));
    auto provider = makeProvider();
    EXPECT_EQ(provider->listMessages(inbox, std::nullopt, 0, 25, false).messages.size(), 2u);
    EXPECT_EQ(snapshot().at("INBOX").messages.size(), 2u);
}

TEST_F(ProviderTest, ListsOverSTARTTLS) {
    appendNumbered("INBOX", 1);
    ServerSettings s = settings();
    // Plaintext sign-in is refused there before TLS, so a successful listing shows that STARTTLS
    // was used.
    s.imapHost = "127.0.0.2"; // plaintext sign-in is refused there before TLS
    s.imapPort = server->plainPort();
    s.imapSecurity = ConnectionSecurity::startTLS;
    auto provider = makeProvider(s);
    EXPECT_EQ(provider->listMessages(inbox, std::nullopt, 0, 25, false).messages.size(), 1u);
    EXPECT_EQ(sentCount("STARTTLS"), 1u);
}

} // namespace
} // namespace qp
