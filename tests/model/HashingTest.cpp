/*
 * Checks that std::hash and equality of the model records take every field into account.
 * expectHashesEveryField takes a base value and variants that each change one field. It expects
 * each variant to compare unequal to the base, to hash differently and to take its own slot in an
 * unordered_set. with copies a value and applies a lambda to the copy, so each variant reads as
 * one change to the base.
 */
#include "model/Account.hpp"
#include "model/MailAttachment.hpp"
#include "model/MailboxRef.hpp"
#include "model/MessageSummary.hpp"
#include "model/OutgoingMessage.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace qp {
namespace {

// Equal values hash alike; each variant differs from `base` in one field and, as
// every field is hashed, lands elsewhere; all of them fit in one hash set.
template <typename T> void expectHashesEveryField(const T& base, const std::vector<T>& variants) {
    // A copy must hash like the original, so the hash can rest only on field values and not on the
    // object's address.
    const T copy = base;
    EXPECT_EQ(std::hash<T>()(copy), std::hash<T>()(base));
    std::unordered_set<T> set{base};
    for (size_t i = 0; i < variants.size(); ++i) {
        EXPECT_NE(variants[i], base) << "variant " << i;
        // A field left out of the hash would give its variant the base's hash and fail here.
        EXPECT_NE(std::hash<T>()(variants[i]), std::hash<T>()(base)) << "variant " << i;
        set.insert(variants[i]);
    }
    // One slot for each variant plus one for the base also requires that no two variants compare
    // equal to each other.
    EXPECT_EQ(set.size(), variants.size() + 1);
    EXPECT_EQ(set.count(copy), 1u);
}

// value is taken by value, so change edits a copy and the caller's base stays unchanged.
template <typename T, typename Change> T with(T value, Change change) {
    change(value);
    return value;
}

// Fixed UUIDs make a change of id a known difference, unlike a random one.
const UUID firstID = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const UUID secondID = *UUID::fromString("0D1A4B2E-0000-4000-8000-000000000001");

TEST(RecordHashing, AccountsAndServerSettings) {
    const auto server = ServerSettings::suggested("me@example.com");
    using S = ServerSettings;
    expectHashesEveryField(
        server, {with(server, [](S& s) { s.username = "you@example.com"; }),
                 with(server, [](S& s) { s.imapHost = "mail.example.com"; }),
                 with(server, [](S& s) { s.imapPort = 143; }),
                 with(server, [](S& s) { s.imapSecurity = ConnectionSecurity::startTLS; }),
                 with(server, [](S& s) { s.smtpHost = "mail.example.com"; }),
                 with(server, [](S& s) { s.smtpPort = 587; }),
                 with(server, [](S& s) { s.smtpSecurity = ConnectionSecurity::startTLS; })});

    const Account account(firstID, ProviderKind::imap, "me@example.com", "Me", server);
    // Nickname "Home" and "" are separate variants. An empty nickname must differ from an absent
    // one in both equality and hash, even though label() treats the two alike.
    expectHashesEveryField(account,
                           {with(account, [](Account& a) { a.id = secondID; }),
                            with(account, [](Account& a) { a.provider = ProviderKind::microsoft; }),
                            with(account, [](Account& a) { a.email = "you@example.com"; }),
                            with(account, [](Account& a) { a.displayName.reset(); }),
                            with(account, [](Account& a) { a.nickname = "Home"; }),
                            with(account, [](Account& a) { a.nickname = ""; }),
                            with(account, [](Account& a) { a.server.reset(); }),
                            with(account, [](Account& a) { a.server->imapPort = 143; })});
}

TEST(RecordHashing, AddressesLabelsAndReferences) {
    EmailAddress address("Ada", "ada@example.com");
    EmailAddress emptyName;
    emptyName.name = ""; // as a decoded record may hold it
    emptyName.address = "ada@example.com";
    // The constructor turns "" into no name, so emptyName is built by assigning its fields. That
    // gives a present but empty name, which must hash apart from no name.
    expectHashesEveryField(address, {EmailAddress(std::nullopt, "ada@example.com"), emptyName,
                                     EmailAddress("Ada", "ada@example.org")});
    EXPECT_NE(std::hash<EmailAddress>()(emptyName),
              std::hash<EmailAddress>()(EmailAddress(std::nullopt, "ada@example.com")));

    const MailLabel label{"INBOX.Work", "Work"};
    // Swapping id and path in the third variant checks that the two strings are hashed by position
    // and not just as a pair of texts.
    expectHashesEveryField(label, {MailLabel{"INBOX.Home", "Work"}, MailLabel{"INBOX.Work", "Home"},
                                   MailLabel{"Work", "INBOX.Work"}});

    const auto ref = MailboxRef::label(label);
    // Two label refs with the same id but different paths must still differ. The drafts system ref
    // must also differ from a label whose id and path are both "drafts".
    expectHashesEveryField(ref, {MailboxRef::label({"INBOX.Work", "Work/2024"}),
                                 MailboxRef::label({"INBOX.Home", "Work"}),
                                 MailboxRef::system(Mailbox::inbox)});
    expectHashesEveryField(
        MailboxRef::system(Mailbox::drafts),
        {MailboxRef::system(Mailbox::sent), MailboxRef::label({"drafts", "drafts"})});
}

TEST(RecordHashing, SummariesAndAttachments) {
    // isRead, isStarred and hasAttachments keep their defaults here; each variant that sets one to
    // true must differ, so those defaults cannot be true.
    MessageSummary summary;
    summary.id = "42:INBOX";
    summary.accountID = firstID;
    summary.from = EmailAddress("Ada", "ada@example.com");
    summary.to = {EmailAddress(std::nullopt, "b@example.com")};
    summary.subject = "Hello";
    summary.snippet = "Hi";
    summary.date = Date{1000.5};
    summary.size = 2048;
    summary.mailbox = "INBOX";
    summary.labelIDs = {"L1"};
    using M = MessageSummary;
    // The date variant moves 1000.5 to 1000.25, so a change in the fractional part of a date must
    // change the hash.
    expectHashesEveryField(
        summary,
        {with(summary, [](M& m) { m.id = "43:INBOX"; }),
         with(summary, [](M& m) { m.accountID = secondID; }),
         with(summary, [](M& m) { m.from.reset(); }), with(summary, [](M& m) { m.to.clear(); }),
         with(summary, [](M& m) { m.to.push_back(EmailAddress(std::nullopt, "c@x")); }),
         with(summary, [](M& m) { m.subject = "Re: Hello"; }),
         with(summary, [](M& m) { m.snippet = "Bye"; }),
         with(summary, [](M& m) { m.date = Date{1000.25}; }),
         with(summary, [](M& m) { m.isRead = true; }),
         with(summary, [](M& m) { m.isStarred = true; }),
         with(summary, [](M& m) { m.hasAttachments = true; }),
         with(summary, [](M& m) { m.size = 2049; }),
         with(summary, [](M& m) { m.mailbox = "Archive"; }), with(summary, [](M& m) {
             m.labelIDs = {"L1", "L2"};
         })});

    // The aggregate fields come in the order id, filename, mimeType, contentID, isInline, data, as
    // the variants below follow.
    const MailAttachment received{0, "a.pdf", "application/pdf", "<x@y>", false, "%PDF"};
    using A = MailAttachment;
    expectHashesEveryField(received, {with(received, [](A& a) { a.id = 1; }),
                                      with(received, [](A& a) { a.filename = "b.pdf"; }),
                                      with(received, [](A& a) { a.mimeType = "text/plain"; }),
                                      with(received, [](A& a) { a.contentID.reset(); }),
                                      with(received, [](A& a) { a.isInline = true; }),
                                      with(received, [](A& a) { a.data = "%PDF-1.7"; })});

    // The id is passed explicitly as firstID, so the id variant is a fixed change rather than a
    // fresh random id.
    const OutgoingAttachment outgoing(firstID, "a.pdf", "application/pdf", "%PDF");
    using O = OutgoingAttachment;
    expectHashesEveryField(outgoing, {with(outgoing, [](O& o) { o.id = secondID; }),
                                      with(outgoing, [](O& o) { o.filename = "b.pdf"; }),
                                      with(outgoing, [](O& o) { o.mimeType = "text/plain"; }),
                                      with(outgoing, [](O& o) { o.data = ""; })});
}

} // namespace
} // namespace qp
