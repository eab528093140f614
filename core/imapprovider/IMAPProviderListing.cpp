// Pages of a mailbox, a search or the Starred view: the listing's UIDs kept
// as ranges per reference and query, sliced newest first, with the summaries
// of the page taken from the snapshot and only the missing ones fetched.
//
// A listing comes from one search (ESEARCH's compact answer where offered),
// or, for a whole mailbox, from windows of UIDs below the next UID that
// SELECT reported, read with their flags: a warm page then costs SELECT and
// one FETCH, and a mailbox with gaps still gets exactly its newest messages
// because only what the server answers counts.
#include "imapprovider/IMAPProvider.hpp"
#include "model/MailError.hpp"
#include "provider/Reachability.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace qp {

namespace {

constexpr const char* flagItems = "FLAGS";
constexpr const char* summaryItems =
    "FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER.FIELDS (DATE FROM TO SUBJECT CONTENT-TYPE)]";

// Windows read at most this many times the UIDs still needed, in at most
// this many steps; beyond that one search is cheaper.
constexpr std::int64_t windowBudgetFactor = 4;
constexpr int maxWindows = 4;

std::string listingKey(const MailboxRef& ref, const std::optional<std::string>& query) {
    return ref.key() + "|" + query.value_or("");
}

// Both not negative.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    return b > std::numeric_limits<std::int64_t>::max() - a
               ? std::numeric_limits<std::int64_t>::max()
               : a + b;
}

bool searchesAll(const std::vector<IMAPArg>& criteria) {
    return criteria.size() == 1 && criteria[0].kind == IMAPArg::Kind::text &&
           criteria[0].bytes == "ALL";
}

} // namespace

bool IMAPProvider::readWindows(IMAPClient& client, Searched& listing, std::int64_t need) {
    // No mailbox holds more UIDs than 32 bits name, whatever EXISTS claims.
    need = std::min<std::int64_t>(need, 4'294'967'295);
    const std::int64_t firstGap = need - listing.uids.size();
    if (firstGap <= 0) {
        return true;
    }
    const std::int64_t budget = windowBudgetFactor * std::max<std::int64_t>(firstGap, 25);
    // The first window of a new listing is open upward: messages that arrived
    // after SELECT belong to it too.
    bool top = listing.uids.empty();
    std::int64_t width = firstGap;
    std::int64_t spent = 0;
    for (int step = 0; step < maxWindows && listing.uids.size() < need && !listing.complete();
         ++step) {
        if (spent + width > budget) {
            return false;
        }
        const std::int64_t high = listing.from - 1;
        const std::int64_t low = std::max<std::int64_t>(1, listing.from - width);
        UIDRanges window;
        for (const auto& fetch : client.fetchSet(
                 std::to_string(low) + ":" + (top ? "*" : std::to_string(high)), flagItems)) {
            // "n:*" also names the largest UID when it lies below n.
            if (!fetch.uid || *fetch.uid < low || (!top && *fetch.uid > high)) {
                continue;
            }
            window.add(*fetch.uid);
            listing.answered.insert(*fetch.uid);
            if (fetch.hasFlags) {
                listing.flags.emplace(*fetch.uid, seenAndFlagged(fetch));
            }
        }
        listing.uids.add(window);
        listing.from = low;
        spent += width;
        top = false;
        width = std::max(need - listing.uids.size(), width * 2);
    }
    return listing.uids.size() >= need || listing.complete();
}

IMAPProvider::Searched IMAPProvider::uids(const MailboxRef& ref,
                                          const std::optional<std::string>& query, bool refresh,
                                          std::int64_t need, IMAPClient& client) {
    const std::string key = listingKey(ref, query);
    Searched result;
    bool known = false;
    if (!refresh) {
        const std::lock_guard hold(stateLock_);
        if (const auto found = listings_.find(key); found != listings_.end()) {
            static_cast<Listing&>(result) = found->second;
            known = true;
        }
    }
    if (known && (result.complete() || result.uids.size() >= need)) {
        return result;
    }
    std::string mailbox = result.mailbox;
    if (!known) {
        if (const auto system = ref.systemMailbox()) {
            // The stored list will do here (INBOX needs none): a mailbox it
            // names that is gone is refused by SELECT below.
            const bool inInbox = *system == Mailbox::inbox || *system == Mailbox::starred;
            const auto found = inInbox ? std::nullopt : roleMailbox(*system, listed(client));
            mailbox = found ? *found : requireMailbox(*system, client, false);
        } else {
            mailbox = ref.labelValue()->id;
        }
    }
    try {
        client.select(mailbox, refresh);
    } catch (const MailError&) {
        // A role found in the stored list of an earlier run may have gone
        // since: list afresh and try once more.
        const auto system = ref.systemMailbox();
        if (known || !system || !mailboxesStale_ || !client.isUsable()) {
            throw;
        }
        listAfresh(client);
        mailbox = requireMailbox(*system, client, false);
        client.select(mailbox, refresh);
    }
    const std::int64_t validity = client.uidValidity().value_or(0);
    if (known && result.uidValidity != validity) {
        // Its UIDs named other messages: continuing it below would mix both.
        known = false;
        static_cast<Listing&>(result) = Listing{};
    }
    const auto criteria = searchCriteria(ref, query);
    const auto exists = client.exists();
    const auto uidNext = client.uidNext();
    bool read = false;
    if (searchesAll(criteria) && exists && uidNext && *exists >= 0 && *uidNext >= 1) {
        bool warm = false;
        {
            const std::lock_guard hold(stateLock_);
            const auto box = boxes_.find(mailbox);
            warm = box != boxes_.end() && !box->second.messages.empty() &&
                   box->second.uidValidity == validity;
        }
        // A compact search answer beats windows for a first listing; where
        // summaries are cached already, windows bring their flags along.
        if (known || warm || !client.hasCapability("ESEARCH")) {
            if (!known) {
                static_cast<Listing&>(result) = Listing{mailbox, {}, 0, *uidNext, validity};
            }
            read =
                readWindows(client, result, std::min(need, std::max(*exists, result.uids.size())));
        }
    }
    if (!read) {
        result.uids = client.searchUIDs(criteria);
        result.from = 1;
    }
    result.mailbox = mailbox;
    result.uidValidity = validity;
    result.total = result.complete() ? result.uids.size() : std::max(*exists, result.uids.size());
    result.fresh = true;
    {
        const std::lock_guard hold(stateLock_);
        listings_[key] = static_cast<const Listing&>(result);
    }
    return result;
}

MessagePage IMAPProvider::listMessages(const MailboxRef& in,
                                       const std::optional<std::string>& query, std::int64_t offset,
                                       std::int64_t limit, bool refresh) {
    loadBoxes();
    loadMailboxes();
    MessagePage page;
    try {
        page = withClient([&](IMAPClient& client) {
            return listPage(client, in, query, offset, limit, refresh);
        });
    } catch (...) {
        // The mailbox is not empty because the server is away: what the
        // snapshot holds is shown, and the failure still goes to the caller.
        if (!serverUnreachable(std::current_exception())) {
            throw;
        }
        auto stored = storedPage(in, query, offset, limit);
        if (!stored) {
            throw;
        }
        stored->offlineError = std::current_exception();
        return std::move(*stored);
    }
    saveBoxes();
    return page;
}

std::optional<MessagePage> IMAPProvider::storedPage(const MailboxRef& ref,
                                                    const std::optional<std::string>& query,
                                                    std::int64_t offset, std::int64_t limit) {
    // A text search needs the server; a whole mailbox or Starred does not.
    const auto criteria = searchCriteria(ref, query);
    const bool starred = criteria.size() == 1 && criteria[0].kind == IMAPArg::Kind::text &&
                         criteria[0].bytes == "FLAGGED";
    if (!starred && !searchesAll(criteria)) {
        return std::nullopt;
    }
    const std::lock_guard hold(stateLock_);
    std::optional<std::string> mailbox;
    if (const auto system = ref.systemMailbox()) {
        mailbox = roleMailbox(*system, storedMailboxes_.value_or(std::vector<ListedMailbox>{}));
    } else {
        mailbox = ref.labelValue()->id;
    }
    const auto box = mailbox ? boxes_.find(*mailbox) : boxes_.end();
    if (box == boxes_.end()) {
        return std::nullopt;
    }
    std::vector<const MessageSummary*> newestFirst;
    for (auto message = box->second.messages.rbegin(); message != box->second.messages.rend();
         ++message) {
        if (!starred || message->second.isStarred) {
            newestFirst.push_back(&message->second);
        }
    }
    offset = std::max<std::int64_t>(offset, 0);
    limit = std::max<std::int64_t>(limit, 0);
    const auto count = static_cast<std::int64_t>(newestFirst.size());
    const std::int64_t start = std::min(offset, count);
    MessagePage page;
    for (std::int64_t i = start; i < count && i - start < limit; ++i) {
        page.messages.push_back(*newestFirst[static_cast<std::size_t>(i)]);
    }
    page.hasMore = limit < count - start;
    page.total = count;
    return page;
}

MessagePage IMAPProvider::listPage(IMAPClient& client, const MailboxRef& ref,
                                   const std::optional<std::string>& query, std::int64_t offset,
                                   std::int64_t limit, bool refresh) {
    offset = std::max<std::int64_t>(offset, 0);
    limit = std::max<std::int64_t>(limit, 0);
    const std::int64_t need = saturatingAdd(offset, limit);
    Searched listing = uids(ref, query, refresh, need, client);
    client.select(listing.mailbox);
    std::int64_t validity = client.uidValidity().value_or(0);
    const auto storedValidity = [&]() -> std::optional<std::int64_t> {
        const std::lock_guard hold(stateLock_);
        const auto box = boxes_.find(listing.mailbox);
        return box == boxes_.end() ? std::nullopt : std::optional(box->second.uidValidity);
    };
    // A listing kept from before a UIDVALIDITY change names other messages
    // now: search again.
    if (!listing.fresh && storedValidity().value_or(validity) != validity) {
        listing = uids(ref, query, true, need, client);
        validity = client.uidValidity().value_or(0);
    }
    const std::string& mailbox = listing.mailbox;

    const std::int64_t count = listing.total;
    const std::int64_t start = std::min(offset, count);
    const std::vector<std::int64_t> pageUIDs = listing.uids.newest(start, limit);

    // The page's summaries as the snapshot holds them now.
    std::vector<std::int64_t> cached;
    {
        const std::lock_guard hold(stateLock_);
        const auto box = boxes_.find(mailbox);
        if (box != boxes_.end() && box->second.uidValidity == validity) {
            for (const std::int64_t uid : pageUIDs) {
                if (box->second.messages.count(uid) > 0) {
                    cached.push_back(uid);
                }
            }
        }
    }

    // Flags of the cached ones, read again on every load unless reading the
    // listing brought them. Only an answer with FLAGS says what they are; one
    // with a UID alone still says the message is there.
    std::map<std::int64_t, std::pair<bool, bool>>& flags = listing.flags;
    std::set<std::int64_t>& answered = listing.answered;
    std::vector<std::int64_t> unread;
    for (const std::int64_t uid : cached) {
        if (answered.count(uid) == 0) {
            unread.push_back(uid);
        }
    }
    for (const auto& fetch : client.fetch(unread, flagItems)) {
        if (!fetch.uid) {
            continue;
        }
        answered.insert(*fetch.uid);
        if (fetch.hasFlags) {
            flags.emplace(*fetch.uid, seenAndFlagged(fetch));
        }
    }
    std::set<std::int64_t> gone;
    for (const std::int64_t uid : cached) {
        if (answered.count(uid) == 0) {
            gone.insert(uid);
        }
    }

    std::vector<std::int64_t> missing;
    {
        const std::set<std::int64_t> have(cached.begin(), cached.end());
        for (const std::int64_t uid : pageUIDs) {
            if (have.count(uid) == 0) {
                missing.push_back(uid);
            }
        }
    }
    std::vector<std::pair<std::int64_t, MessageSummary>> fetched;
    if (!missing.empty()) {
        const auto responses = client.fetch(missing, summaryItems);
        // INBOX reads "Inbox" whatever the delimiter: no LIST on its road.
        std::optional<std::string> delimiter;
        if (imapUpper(mailbox) != "INBOX") {
            for (const auto& listed : listed(client)) {
                if (listed.name == mailbox) {
                    delimiter = listed.delimiter;
                    break;
                }
            }
        }
        const std::string path = displayPath(mailbox, delimiter);
        // Only the page's missing messages, each from a response with its
        // headers: an unsolicited FETCH (flags another client changed) has
        // none and would stand in for the message as an empty summary.
        std::map<std::int64_t, const IMAPFetch*> answers;
        for (const std::int64_t uid : missing) {
            answers.emplace(uid, nullptr);
        }
        for (const auto& fetch : responses) {
            const auto answer = fetch.uid ? answers.find(*fetch.uid) : answers.end();
            if (answer != answers.end() &&
                (!answer->second || (!answer->second->body() && fetch.body()))) {
                answer->second = &fetch;
            }
        }
        for (const auto& [uid, fetch] : answers) {
            if (fetch) {
                fetched.emplace_back(uid, summary(account_.id, uid, mailbox, path, *fetch));
            }
        }
    }

    // Everything the server said goes into the snapshot at once, so a failure
    // above leaves it as it was.
    const bool fullListing = (!query || query->empty()) && ref.systemMailbox() != Mailbox::starred;
    MessagePage page;
    const std::lock_guard hold(stateLock_);
    auto [entry, added] = boxes_.try_emplace(mailbox);
    Box& box = entry->second;
    if (added || box.uidValidity != validity) {
        box = Box{validity, {}};
        boxesDirty_ = true;
    }
    if (fullListing) {
        // Below the listing's known part nothing can be said yet.
        if (std::erase_if(box.messages, [&](const auto& message) {
                return message.first >= listing.from && !listing.uids.contains(message.first);
            }) > 0) {
            boxesDirty_ = true;
        }
    }
    for (const std::int64_t uid : cached) {
        const auto value = flags.find(uid);
        const auto found = box.messages.find(uid);
        if (value == flags.end() || found == box.messages.end()) {
            continue;
        }
        if (found->second.isRead != value->second.first ||
            found->second.isStarred != value->second.second) {
            found->second.isRead = value->second.first;
            found->second.isStarred = value->second.second;
            boxesDirty_ = true;
        }
    }
    // Written out too, or the stored snapshot would keep them until some
    // other change.
    for (const std::int64_t uid : gone) {
        if (box.messages.erase(uid) > 0) {
            boxesDirty_ = true;
        }
    }
    for (auto& [uid, message] : fetched) {
        box.messages.insert_or_assign(uid, std::move(message));
        boxesDirty_ = true;
    }
    for (const std::int64_t uid : pageUIDs) {
        if (const auto found = box.messages.find(uid); found != box.messages.end()) {
            page.messages.push_back(found->second);
        }
    }
    // Written so that no sum can overflow, whatever offset and limit are.
    page.hasMore = limit < count - start;
    page.total = count;
    return page;
}

std::int64_t IMAPProvider::lastPageOffset(const MailboxRef& in,
                                          const std::optional<std::string>& query,
                                          std::int64_t limit) {
    const auto count =
        withClient([&](IMAPClient& client) { return uids(in, query, false, 0, client).total; });
    return lastPageOffsetFor(count, limit);
}

} // namespace qp
