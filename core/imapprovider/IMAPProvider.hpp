#pragma once

#include "imap/IMAPArg.hpp"
#include "imap/IMAPClient.hpp"
#include "imap/IMAPFetch.hpp"
#include "imapprovider/ConnectionLease.hpp"
#include "imapprovider/IMAPBox.hpp"
#include "imapprovider/SentCopies.hpp"
#include "model/Account.hpp"
#include "net/MailTransport.hpp"
#include "provider/MailAuth.hpp"
#include "provider/MailProvider.hpp"
#include "storage/MailCache.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qp {

// The mail service of an account served over IMAP and SMTP (password or OAuth
// sign-in). All IMAP work shares one connection, lent to one operation at a
// time in the order the operations asked for it; a connection that the server
// closed or that stopped responding is reopened once per operation. Summaries
// of listed messages are kept per server mailbox and written, encrypted, into
// the account's cache as the snapshot "imap"; raw messages are cached there
// too. Sending goes over its own SMTP connection.
//
// Message ids are the UID in decimal, ":" and the raw server mailbox name
// ("4321:INBOX"); only the first ":" separates.
//
// Thread-safe. Locks are taken in the order: connection lease, then the state
// lock; the state lock is never held across network or cache I/O.
class IMAPProvider final : public MailProvider {
public:
    using Box = IMAPBox;
    using ListedMailbox = IMAPClient::ListedMailbox;

    // Throws MailError::unsupported("Missing server settings.") when the
    // account has no server settings. Touches neither network nor cache.
    // `sentCopies` holds the account's Sent copies that wait for the server
    // across providers; without it, providers over one cache folder share
    // theirs while one lives.
    IMAPProvider(Account account, MailAuth auth, std::shared_ptr<MailCache> cache,
                 MailTransportFactory factory,
                 std::shared_ptr<SentCopies::Shared> sentCopies = nullptr);
    IMAPProvider(Account account, std::string password, std::shared_ptr<MailCache> cache,
                 MailTransportFactory factory,
                 std::shared_ptr<SentCopies::Shared> sentCopies = nullptr);

    // The credential check run before new credentials are stored: an IMAP
    // sign-in (closed at once), then an SMTP sign-in. Keeps nothing open.
    static void verify(const ServerSettings& settings, const MailAuth& auth,
                       const MailTransportFactory& factory);
    static void verify(const ServerSettings& settings, const std::string& password,
                       const MailTransportFactory& factory);

    // MailProvider.
    const Account& account() const override { return account_; }
    // Every call waits for the one connection.
    bool servesOneCallAtATime() const override { return true; }
    MessagePage listMessages(const MailboxRef& in, const std::optional<std::string>& query,
                             std::int64_t offset, std::int64_t limit, bool refresh) override;
    // A page of a whole mailbox (or Starred) from the snapshot alone,
    // newest first, without waiting for or touching the connection: every
    // cached summary can be paged to, and the total is the mailbox's last
    // known count when that is larger. None when the snapshot cannot answer
    // it (a text search, a mailbox never listed).
    std::optional<MessagePage> cachedPage(const MailboxRef& in,
                                          const std::optional<std::string>& query,
                                          std::int64_t offset, std::int64_t limit) override;
    std::int64_t lastPageOffset(const MailboxRef& in, const std::optional<std::string>& query,
                                std::int64_t limit) override;
    std::vector<MailLabel> listLabels() override;
    std::string rawMessage(const std::string& id) override;
    // From the raw message cache alone; it takes neither the connection nor
    // its lease.
    std::optional<std::string> cachedMessage(const std::string& id) override;
    void setRead(bool read, const std::vector<std::string>& ids) override;
    void setStarred(bool starred, const std::vector<std::string>& ids) override;
    void archive(const std::vector<std::string>& ids) override;
    void trash(const std::vector<std::string>& ids) override;
    void moveToInbox(const std::vector<std::string>& ids) override;
    void markSpam(const std::vector<std::string>& ids) override;
    void moveToLabel(const std::vector<std::string>& ids, const MailLabel& label) override;
    void send(const OutgoingMessage& message,
              const std::optional<std::string>& replacingDraft) override;
    void saveDraft(const OutgoingMessage& message,
                   const std::optional<std::string>& replacing) override;
    // The SMTP submission alone. A Sent copy due is kept (sealed in the
    // cache) before this returns; the returned step files it and every other
    // waiting copy, then deletes the replaced draft. The provider must
    // outlive the step.
    std::function<void()> submit(const OutgoingMessage& message,
                                 const std::optional<std::string>& replacingDraft) override;
    std::vector<std::string> takeNotices() override;
    void sendRestOverdue() override { sentCopies_.overdue(); }
    int unfiledSentCopies() override { return sentCopies_.count(); }
    int sentCopiesOnlyInMemory() override { return sentCopies_.inMemoryOnly(); }
    // After the server refused the credentials no operation signs in again
    // (each fails with notSignedIn at once), so a changed password is not
    // tried over and over until the server locks the account; this lets the
    // next operation that needs a connection try once more.
    void allowSignInAgain() override { signInRefused_ = false; }
    std::int64_t inboxUnreadCount() override;
    std::map<std::string, std::int64_t>
    sidebarCounts(const std::vector<MailLabel>& labels) override;
    MailLabel createLabel(const std::string& path) override;
    MailLabel renameLabel(const MailLabel& label, const std::string& newPath) override;
    void deleteLabel(const MailLabel& label) override;

    // The server name of a system mailbox's role, or none when the account
    // has no such mailbox; creates nothing (for tools that show mailboxes).
    std::optional<std::string> serverMailbox(Mailbox role);

    // Deletes one message for good (the draft a send or a new draft
    // replaces). An id that does not parse changes nothing.
    void expunge(const std::string& id);

    // Connection lease tickets handed out so far (tests wait on it to know
    // that a caller is queued).
    std::uint64_t connectionRequests() { return lease_.ticketsIssued(); }

    // The pieces below are pure and public for tests.

    // UIDs per mailbox, in the order of the ids; ids without a ":", with an
    // empty UID or with a UID that is not a 64-bit decimal are skipped.
    static std::map<std::string, std::vector<std::int64_t>>
    groupByMailbox(const std::vector<std::string>& ids);
    // "<uid>:<mailbox>".
    static std::string messageID(std::int64_t uid, const std::string& mailbox);
    // "imap:<uidValidity>:<uid>:<mailbox>", the raw message's cache key.
    static std::string cacheKey(std::int64_t uidValidity, std::int64_t uid,
                                const std::string& mailbox);
    // The readable folder path of a server name: split at the delimiter, each
    // level modified UTF-7 decoded, the levels joined by "/", a leading INBOX
    // level dropped; INBOX is "Inbox". Inside a level, "/" shows as U+2215 and
    // a control character as U+FFFD, so no level poses as several.
    static std::string displayPath(const std::string& name,
                                   const std::optional<std::string>& delimiter);
    // The UID SEARCH criteria of a listing.
    static std::vector<IMAPArg> searchCriteria(const MailboxRef& ref,
                                               const std::optional<std::string>& query);
    // Whether a FETCH's flags hold \Seen and \Flagged (in any letter case).
    static std::pair<bool, bool> seenAndFlagged(const IMAPFetch& fetch);
    static MessageSummary summary(const UUID& accountID, std::int64_t uid,
                                  const std::string& mailbox, const std::string& path,
                                  const IMAPFetch& fetch);
    // "d-MMM-yyyy HH:mm:ss Z", e.g. " 4-Dec-2026 09:05:00 +0100".
    static std::optional<Date> internalDate(std::string_view text);
    // The server name of a role among listed mailboxes: special-use attribute
    // first, then the role's well-known names by leaf; INBOX for Inbox and
    // Starred.
    static std::optional<std::string> roleMailbox(Mailbox role,
                                                  const std::vector<ListedMailbox>& mailboxes);
    // Whether an SMTP host files sent mail itself (so no Sent copy is made).
    static bool filesSentMail(std::string_view smtpHost);

private:
    struct Listing {
        std::string mailbox;
        UIDRanges uids;
        // Messages in the listing: what the search found, or the mailbox's
        // count while only its newest UIDs are known.
        std::int64_t total = 0;
        // 1 when uids holds the whole listing; else every UID from here up.
        std::int64_t from = 1;
        // The mailbox's UIDVALIDITY when the listing was read.
        std::int64_t uidValidity = 0;
        // UIDs from here up arrived after the listing was read and are not
        // part of it, so a page read later still follows the one before.
        std::int64_t horizon = std::numeric_limits<std::int64_t>::max();
        // Cached summaries' UIDs below `from` that the server still has.
        UIDRanges below;
        // Windows found the mailbox sparse: the search reads the rest.
        bool sparse = false;
        // What the listing agrees with: the connection's selection and
        // expunge reports, and the mailbox's count and next UID then.
        std::uint64_t selection = 0;
        std::uint64_t expunges = 0;
        std::optional<std::int64_t> exists;
        std::optional<std::int64_t> uidNext;
        // Where the pages cut from this listing ended: by the offset of the
        // page that follows, the smallest UID of the page above it. That page
        // continues below it, so messages removed above the cut never move
        // one past it unseen.
        std::map<std::int64_t, std::int64_t> pageEnds;
        bool complete() const { return from <= 1; }
    };
    struct Searched : Listing {
        bool fresh = false; // asked now, not taken from the listings
        // Messages the server named while the listing was read, and the
        // flags of those whose answer carried FLAGS.
        std::set<std::int64_t> answered;
        std::map<std::int64_t, std::pair<bool, bool>> flags;
    };
    // The snapshot's side of a listing: its cached summaries, newest first,
    // and the count to show for them.
    struct Cached {
        std::vector<MessageSummary> newestFirst;
        std::int64_t total = 0;
    };
    std::optional<Cached> cachedListing(const MailboxRef& ref,
                                        const std::optional<std::string>& query);
    using MailboxAction = std::function<void(IMAPClient&, const std::string& mailbox,
                                             const std::vector<std::int64_t>& uids)>;

    // Runs body as the only user of the connection, connecting when there is
    // none. A connection whose stream failed is dropped; when it failed with a
    // lost connection and the body has not yet sent a command that changes the
    // server in a way a rerun would repeat, the body runs once more on a new
    // connection.
    template <class Body> auto withClient(Body&& body) {
        using Result = std::invoke_result_t<Body&, IMAPClient&>;
        if constexpr (std::is_void_v<Result>) {
            runWithClient(body);
        } else {
            std::optional<Result> result;
            runWithClient([&](IMAPClient& client) { result.emplace(body(client)); });
            return std::move(*result);
        }
    }
    void runWithClient(const std::function<void(IMAPClient&)>& body);
    // Opens and signs in a connection, unless the server refused the
    // credentials since allowSignInAgain (then notSignedIn, with no
    // connection tried); a refusal is remembered.
    std::unique_ptr<IMAPClient> connect();
    // Runs a command that must not be sent twice (APPEND, COPY, CREATE,
    // RENAME, DELETE): once its last bytes are written, the current
    // withClient body is not rerun.
    template <class Command> void unrepeatable(IMAPClient& client, Command&& command) {
        const std::uint64_t before = client.commandsWritten();
        try {
            command();
        } catch (...) {
            changedServer_ = changedServer_ || client.commandsWritten() > before;
            throw;
        }
        changedServer_ = true;
    }

    // Selects each mailbox of the ids, checks that its UIDVALIDITY is the one
    // the ids were issued under, then runs the action per mailbox. Inside the
    // caller's withClient.
    void forEachMailbox(IMAPClient& client, const std::vector<std::string>& ids,
                        const MailboxAction& action);
    // Fails, forgetting the mailbox's listings and summaries, when the
    // selected mailbox's UIDVALIDITY is not the one its box was stored under.
    void checkUIDValidity(IMAPClient& client, const std::string& mailbox);
    void forgetMailbox(const std::string& mailbox);

    // Sending.
    // After a submission: the Sent copies, then the replaced draft.
    void fileSent(const std::optional<std::string>& replacingDraft) noexcept;
    // Appends the waiting Sent copies to Sent, before every turn on the
    // connection. A refusal is kept with the copy and does not fail the turn;
    // a stream failure does.
    void fileSentCopies(IMAPClient& client);

    // Raw messages: drops the cached copies of messages that the app itself
    // removed from the mailbox, once the server confirmed it.
    void removeRaw(const std::string& mailbox, std::int64_t uidValidity,
                   const std::vector<std::int64_t>& uids);

    // Snapshot.
    void loadBoxes();
    void saveBoxes();
    void updateCached(const std::vector<std::string>& ids,
                      const std::function<void(MessageSummary&)>& change);
    void removeCached(const std::vector<std::string>& ids);
    // Visits, under the state lock, the cached box of each id's mailbox.
    void forEachCached(const std::vector<std::string>& ids,
                       const std::function<void(Box&, std::int64_t uid)>& visit);
    // A renamed or deleted folder: its summaries and every listing go.
    void dropFolder(const std::string& mailbox);
    void clearListings();

    // Listing.
    // A listing that knows at least its `need` newest UIDs (or all of them).
    Searched uids(const MailboxRef& ref, const std::optional<std::string>& query, bool refresh,
                  std::int64_t need, IMAPClient& client);
    // Reads newer UIDs than the listing knows with their flags, in windows
    // below the mailbox's next UID (a new listing's first window also asks
    // for the cached summaries below it, to learn which are still there);
    // false when that would cost more than a search (far from the top, or a
    // sparse mailbox).
    bool readWindows(IMAPClient& client, Searched& listing, std::int64_t need);
    // Brings a kept listing up to what the server reports now (messages
    // removed meanwhile go; newer ones stay outside it).
    void resync(IMAPClient& client, const std::vector<IMAPArg>& criteria, Searched& listing);
    // After messages went while a page was read: the listing (kept first, so
    // its state carries over) read again until it holds `need` UIDs, with
    // what was learnt of the UIDs still in it.
    Searched followExpunges(const MailboxRef& ref, const std::optional<std::string>& query,
                            std::int64_t need, IMAPClient& client, Searched listing);
    // Whether nothing was removed since the listing was read or brought up
    // to date, as far as this connection was told.
    static bool agrees(const IMAPClient& client, const Listing& listing);
    static void settle(const IMAPClient& client, Listing& listing);
    // How many of the listing's newest UIDs the page at `offset` skips.
    static std::int64_t pageStart(const Listing& listing, std::int64_t offset);
    MessagePage listPage(IMAPClient& client, const MailboxRef& ref,
                         const std::optional<std::string>& query, std::int64_t offset,
                         std::int64_t limit, bool refresh);

    // Roles and folders. The last LIST answer is stored in the cache; a new
    // provider starts from it and lists afresh for the folder list, or when
    // a mailbox it named is refused.
    const std::vector<ListedMailbox>& listed(IMAPClient& client);
    const std::vector<ListedMailbox>& listAfresh(IMAPClient& client);
    void loadMailboxes();
    void rememberMailboxes(const std::vector<ListedMailbox>& mailboxes);
    static std::vector<MailLabel> labelsFrom(const std::vector<ListedMailbox>& mailboxes);

    std::optional<std::string> resolveMailbox(Mailbox role, IMAPClient& client, bool create);
    std::string requireMailbox(Mailbox role, IMAPClient& client, bool create);
    std::string mailboxName(const std::string& path, IMAPClient& client);
    std::optional<std::string> namespacePrefix(IMAPClient& client);

    // Actions.
    void setFlag(const std::vector<std::string>& ids, const std::string& flag, bool value,
                 const std::function<void(MessageSummary&)>& change);
    void moveMessages(const std::vector<std::string>& ids,
                      const std::function<std::string(IMAPClient&)>& target);
    void moveUIDs(IMAPClient& client, const std::vector<std::int64_t>& uids,
                  const std::string& destination);
    // Expunges the UIDs of the selected mailbox. Without UIDPLUS, other
    // clients' \Deleted marks are set aside while a plain EXPUNGE runs and
    // put back after it.
    void removeUIDs(IMAPClient& client, const std::vector<std::int64_t>& uids);
    // Puts back every set-aside mark (on a new connection, before anything
    // else runs on it): a mark is kept until the server has it again, or its
    // mailbox is gone or has a new UIDVALIDITY.
    void restoreSetAside(IMAPClient& client);
    // After a lost connection that ends an operation: a new connection that
    // puts back the marks still set aside, if it can be had; never throws.
    void restoreOnNewConnection() noexcept;

    const Account account_;
    const ServerSettings settings_;
    const MailAuth auth_;
    const std::shared_ptr<MailCache> cache_;
    const MailTransportFactory factory_;
    SentCopies sentCopies_;

    // The connection and what depends on it: touched only by the lease holder.
    ConnectionLease lease_;
    std::unique_ptr<IMAPClient> client_;
    std::optional<std::vector<ListedMailbox>> mailboxes_;
    // Whether mailboxes_ was taken from the stored list (once per provider)
    // and not listed on this connection's server since.
    bool mailboxesSeeded_ = false;
    bool mailboxesStale_ = false;
    // The personal namespace's prefix, once asked ("" for none).
    std::optional<std::string> namespacePrefix_;
    bool changedServer_ = false;
    // The server refused the credentials: nothing signs in until
    // allowSignInAgain.
    std::atomic<bool> signInRefused_ = false;
    struct SetAside {
        std::optional<std::int64_t> uidValidity;
        std::set<std::int64_t> uids;
    };
    // Other clients' \Deleted marks that removeUIDs cleared and has not yet
    // put back, per mailbox: they outlive a lost connection.
    std::map<std::string, SetAside> setAside_;

    // Summaries and listings: short holds only.
    std::mutex stateLock_;
    std::map<std::string, Listing> listings_;
    IMAPBoxes boxes_;
    std::optional<std::vector<ListedMailbox>> storedMailboxes_;
    std::once_flag mailboxesLoaded_;
    bool boxesDirty_ = false;
    std::uint64_t savesEncoded_ = 0;

    std::once_flag boxesLoaded_;
    // Serializes snapshot writes; a save never overwrites a newer one.
    std::mutex saveLock_;
    std::uint64_t savesWritten_ = 0;
};

} // namespace qp
