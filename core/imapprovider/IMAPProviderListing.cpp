// Pages of a mailbox, a search or the Starred view: the listing's UIDs kept
// as ranges per reference and query, sliced newest first, with the summaries
// of the page taken from the snapshot and only the missing ones fetched.
//
// A listing comes from one search (ESEARCH's compact answer where offered),
// or, near the top of a dense mailbox, from windows of UIDs below the next
// UID that SELECT reported, read with their flags: a warm first page then
// costs SELECT and one FETCH, and a mailbox with gaps still gets exactly its
// newest messages because only what the server answers counts. Far from the
// top, or where the mailbox is sparse, the search is cheaper and is used.
//
// A kept listing is a copy of the server's truth: when the connection hears
// of messages removed by another client (EXPUNGE, VANISHED, EXPUNGEISSUED),
// the listing is brought up to date before a page is cut from it, and a page
// whose messages went while it was read is filled again from the listing.
#include "imapprovider/IMAPProvider.hpp"
#include "model/MailError.hpp"
#include "provider/Reachability.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace qp {

namespace {

constexpr const char* flagItems = "FLAGS";
constexpr const char* summaryItems =
    "FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER.FIELDS (DATE FROM TO SUBJECT CONTENT-TYPE)]";

// Windows pay only near the top: beyond this many UIDs from the newest, their
// flags cost more than the one search that lists the whole mailbox.
constexpr std::int64_t maxWindowNeed = 500;
// ...and only where at least this share of the UIDs below the next one are
// still messages; below it a window reads mostly gaps.
constexpr double minWindowDensity = 0.5;
constexpr int maxWindows = 2;
// A second window is read only when the first one's gaps make it at most
// this many times wider than the UIDs still needed.
constexpr std::int64_t maxWidening = 8;
// The longest UID set sent to check cached summaries below the windows; a
// longer one is a sign of a scattered cache, and the search is cheaper.
constexpr std::size_t maxCheckSetBytes = 4000;
constexpr std::int64_t maxCheckedBelow = 5000;
// How often a page is read again when messages go while it is read.
constexpr int maxPageRounds = 3;
constexpr std::int64_t largestUID = 4'294'967'295;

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

// Rounded up, saturating: the counts come from the server.
std::int64_t roundedUp(double value) {
    if (!(value < 9.0e18)) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(std::ceil(std::max(value, 0.0)));
}

} // namespace

bool IMAPProvider::agrees(const IMAPClient& client, const Listing& listing) {
    return client.selected() == listing.mailbox && client.selection() != 0 &&
           listing.selection == client.selection() && listing.expunges == client.expungeEvents();
}

void IMAPProvider::settle(const IMAPClient& client, Listing& listing) {
    listing.selection = client.selection();
    listing.expunges = client.expungeEvents();
    listing.exists = client.exists();
    listing.uidNext = client.uidNext();
}

void IMAPProvider::resync(IMAPClient& client, const std::vector<IMAPArg>& criteria,
                          Searched& listing) {
    for (int round = 0; round < maxPageRounds; ++round) {
        const std::uint64_t events = client.expungeEvents();
        UIDRanges found;
        if (listing.complete()) {
            found = client.searchUIDs(criteria);
        } else {
            // What is left of the windows and of the cached summaries below
            // them, and what arrived since, in one search.
            std::string set = listing.below.toSet();
            if (set.size() > maxCheckSetBytes) {
                listing.from = 1;
                listing.below = UIDRanges{};
                found = client.searchUIDs(criteria);
            } else {
                set += (set.empty() ? "" : ",") + std::to_string(listing.from) + ":*";
                found = client.searchUIDs({IMAPArg::text("UID " + set)});
            }
        }
        const std::int64_t top = std::min(listing.horizon, largestUID + 1) - 1;
        listing.uids = found.between(listing.from, top);
        if (listing.complete()) {
            listing.below = UIDRanges{};
            listing.total = listing.uids.size();
        } else {
            listing.below = found.between(1, listing.from - 1);
            const std::int64_t arrived = found.between(top + 1, largestUID).size();
            listing.total = std::max(client.exists().value_or(0) - arrived,
                                     listing.uids.size() + listing.below.size());
        }
        std::erase_if(listing.answered,
                      [&](std::int64_t uid) { return !listing.uids.contains(uid); });
        std::erase_if(listing.flags,
                      [&](const auto& entry) { return !listing.uids.contains(entry.first); });
        settle(client, listing);
        if (client.expungeEvents() == events) {
            return;
        }
    }
}

bool IMAPProvider::readWindows(IMAPClient& client, Searched& listing, std::int64_t need) {
    // No mailbox holds more UIDs than 32 bits name, whatever EXISTS claims.
    need = std::min<std::int64_t>(need, largestUID);
    if (listing.uids.size() >= need || listing.complete()) {
        return true;
    }
    if (need > maxWindowNeed || listing.sparse) {
        return false;
    }
    // The share of UIDs still messages: measured on what the windows read,
    // else the mailbox's count against its next UID.
    double density = 1;
    if (!listing.uids.empty()) {
        density = static_cast<double>(listing.uids.size()) /
                  static_cast<double>(std::max<std::int64_t>(1, listing.horizon - listing.from));
    } else if (const auto exists = client.exists(); exists && listing.from > 1) {
        density = static_cast<double>(*exists) / static_cast<double>(listing.from - 1);
    }
    if (density < minWindowDensity) {
        listing.sparse = true;
        return false;
    }
    // The first window of a new listing is open upward: messages that arrived
    // after SELECT belong to it too.
    bool top = listing.uids.empty();
    for (int step = 0; step < maxWindows && listing.uids.size() < need && !listing.complete();
         ++step) {
        const std::int64_t gap = need - listing.uids.size();
        const std::int64_t width = roundedUp(static_cast<double>(gap) / std::max(density, 1e-9));
        // A window answers for every message in it: one that the last
        // window's gaps make this wide could bring far more than the page.
        if (step > 0 && width > maxWidening * gap) {
            listing.sparse = true;
            return false;
        }
        const std::int64_t high = listing.from - 1;
        const std::int64_t low = std::max<std::int64_t>(1, listing.from - width);
        std::string set = std::to_string(low) + ":" + (top ? "*" : std::to_string(high));
        UIDRanges cachedBelow;
        if (top) {
            // The same FETCH says which cached summaries below the window the
            // server still has, so the snapshot keeps only real messages.
            {
                const std::lock_guard hold(stateLock_);
                const auto box = boxes_.find(listing.mailbox);
                if (box != boxes_.end() && box->second.uidValidity == listing.uidValidity) {
                    for (const auto& [uid, message] : box->second.messages) {
                        if (uid >= low) {
                            break;
                        }
                        cachedBelow.add(uid);
                    }
                }
            }
            if (cachedBelow.size() > maxCheckedBelow ||
                cachedBelow.toSet().size() > maxCheckSetBytes) {
                return false;
            }
            if (!cachedBelow.empty()) {
                set = cachedBelow.toSet() + "," + set;
            }
        }
        UIDRanges window;
        for (const auto& fetch : client.fetchSet(set, flagItems)) {
            if (fetch.uid && *fetch.uid < low && cachedBelow.contains(*fetch.uid)) {
                listing.below.add(*fetch.uid);
                continue;
            }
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
        if (top) {
            if (const auto largest = window.newest(0, 1); !largest.empty()) {
                listing.horizon = std::max(listing.horizon, largest.front() + 1);
            }
        }
        listing.uids.add(window);
        listing.from = low;
        density = static_cast<double>(window.size()) /
                  static_cast<double>(std::max<std::int64_t>(1, high - low + 1));
        top = false;
    }
    if (listing.uids.size() < need && !listing.complete()) {
        listing.sparse = true;
        return false;
    }
    listing.below = listing.below.between(1, listing.from - 1);
    return true;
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
    if (known && (result.complete() || result.uids.size() >= need) && agrees(client, result)) {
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
    if (known) {
        // Selected anew: nothing went when neither the count nor the next
        // UID moved since.
        if (result.selection != client.selection() && client.uidNext() &&
            client.uidNext() == result.uidNext && client.exists() == result.exists) {
            settle(client, result);
        }
        if (!agrees(client, result)) {
            resync(client, criteria, result);
        }
    }
    // Read until the listing holds the page, also when messages go while it
    // is read and the listing brought up to date is short again.
    for (int round = 0; round < maxPageRounds; ++round) {
        if (known && (result.complete() || result.uids.size() >= need)) {
            break;
        }
        const std::uint64_t events = client.expungeEvents();
        const auto exists = client.exists();
        const auto uidNext = client.uidNext();
        bool read = false;
        if (searchesAll(criteria) && exists && uidNext && *exists >= 0 && *uidNext >= 1) {
            // With ESEARCH a first listing's search is one short answer; its
            // windows pay only where they bring the flags of summaries the
            // snapshot already holds (a warm page then needs no other
            // command).
            bool warm = false;
            if (!known && client.hasCapability("ESEARCH") && *uidNext > 1 && *exists > 0) {
                // The summaries the windows would read: the newest of the
                // mailbox, spread by its gaps (twice, for gaps near the top).
                const std::int64_t wanted = std::min(need, *exists);
                const double density =
                    static_cast<double>(*exists) / static_cast<double>(*uidNext - 1);
                const std::int64_t reach = std::min<std::int64_t>(
                    *uidNext, roundedUp(2 * static_cast<double>(wanted) / density));
                const std::lock_guard hold(stateLock_);
                const auto box = boxes_.find(mailbox);
                if (box != boxes_.end() && box->second.uidValidity == validity) {
                    const auto& cachedUIDs = box->second.messages;
                    const auto near = cachedUIDs.lower_bound(*uidNext - reach);
                    warm = std::distance(near, cachedUIDs.end()) >= wanted;
                }
            }
            if (known || warm || !client.hasCapability("ESEARCH")) {
                if (!known) {
                    Listing fresh{};
                    fresh.mailbox = mailbox;
                    fresh.from = *uidNext;
                    fresh.uidValidity = validity;
                    fresh.horizon = *uidNext;
                    static_cast<Listing&>(result) = std::move(fresh);
                }
                const std::int64_t count = known ? result.total : *exists;
                read = readWindows(client, result,
                                   std::min(need, std::max(count, result.uids.size())));
                if (read && !known) {
                    result.total = std::max(client.exists().value_or(0), result.uids.size());
                }
            }
        }
        if (!read) {
            const bool sparse = result.sparse;
            const std::int64_t horizon =
                known ? result.horizon : std::numeric_limits<std::int64_t>::max();
            UIDRanges found = client.searchUIDs(criteria);
            if (!known) {
                // Newer than the next UID SELECT reported: arrived meanwhile,
                // and part of this listing.
                result.horizon = std::max(uidNext.value_or(largestUID + 1),
                                          found.empty() ? 1 : found.newest(0, 1).front() + 1);
            } else {
                found = found.between(1, std::min(horizon, largestUID + 1) - 1);
            }
            result.uids = std::move(found);
            result.from = 1;
            result.below = UIDRanges{};
            result.total = result.uids.size();
            result.sparse = sparse;
        }
        known = true;
        settle(client, result);
        if (client.expungeEvents() != events) {
            // Messages went while it was read.
            resync(client, criteria, result);
        }
    }
    result.mailbox = mailbox;
    result.uidValidity = validity;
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
        auto stored = cachedPage(in, query, offset, limit);
        if (!stored) {
            throw;
        }
        stored->offlineError = std::current_exception();
        return std::move(*stored);
    }
    saveBoxes();
    return page;
}

std::optional<IMAPProvider::Cached>
IMAPProvider::cachedListing(const MailboxRef& ref, const std::optional<std::string>& query) {
    loadBoxes();
    loadMailboxes();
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
    Cached cached;
    for (auto message = box->second.messages.rbegin(); message != box->second.messages.rend();
         ++message) {
        if (!starred || message->second.isStarred) {
            cached.newestFirst.push_back(message->second);
        }
    }
    const auto count = static_cast<std::int64_t>(cached.newestFirst.size());
    // Starred counts only what is cached: the server's count is of all.
    cached.total = starred ? count : std::max(count, box->second.total.value_or(0));
    return cached;
}

std::optional<MessagePage> IMAPProvider::cachedPage(const MailboxRef& in,
                                                    const std::optional<std::string>& query,
                                                    std::int64_t offset, std::int64_t limit) {
    auto cached = cachedListing(in, query);
    if (!cached) {
        return std::nullopt;
    }
    offset = std::max<std::int64_t>(offset, 0);
    limit = std::max<std::int64_t>(limit, 0);
    const auto count = static_cast<std::int64_t>(cached->newestFirst.size());
    const std::int64_t start = std::min(offset, count);
    MessagePage page;
    for (std::int64_t i = start; i < count && i - start < limit; ++i) {
        page.messages.push_back(std::move(cached->newestFirst[static_cast<std::size_t>(i)]));
    }
    // More can be paged to only where more is cached.
    page.hasMore = limit < count - start;
    page.total = cached->total;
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
    const std::string mailbox = listing.mailbox;

    // What this call read from the server: summaries of real messages only,
    // cached messages whose flags were asked, and those found gone.
    std::map<std::int64_t, MessageSummary> fetched;
    std::set<std::int64_t> flagsAsked;
    std::set<std::int64_t> gone;
    std::optional<std::string> path;
    std::vector<std::int64_t> pageUIDs;
    std::vector<std::int64_t> cached;
    for (int round = 1;; ++round) {
        pageUIDs = listing.uids.newest(std::min(offset, listing.total), limit);
        cached.clear();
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

        // Flags of the cached ones, read again on every load unless reading
        // the listing brought them. Only an answer with FLAGS says what they
        // are; one with a UID alone still says the message is there.
        std::vector<std::int64_t> unread;
        for (const std::int64_t uid : cached) {
            if (listing.answered.count(uid) == 0 && flagsAsked.count(uid) == 0) {
                unread.push_back(uid);
            }
        }
        for (const auto& fetch : client.fetch(unread, flagItems)) {
            if (!fetch.uid) {
                continue;
            }
            listing.answered.insert(*fetch.uid);
            if (fetch.hasFlags) {
                listing.flags.emplace(*fetch.uid, seenAndFlagged(fetch));
            }
        }
        for (const std::int64_t uid : unread) {
            flagsAsked.insert(uid);
            if (listing.answered.count(uid) == 0) {
                gone.insert(uid);
            }
        }

        std::vector<std::int64_t> missing;
        {
            const std::set<std::int64_t> have(cached.begin(), cached.end());
            for (const std::int64_t uid : pageUIDs) {
                if (have.count(uid) == 0 && fetched.count(uid) == 0 && gone.count(uid) == 0) {
                    missing.push_back(uid);
                }
            }
        }
        bool issued = false;
        if (!missing.empty()) {
            const auto responses = client.fetch(missing, summaryItems);
            // Another client removed messages this answer touched: what it
            // holds for them is the server's stand-in, not a message. The
            // page is read again once the listing knows what went.
            issued = client.expungeIssued();
            if (!path) {
                // INBOX reads "Inbox" whatever the delimiter: no LIST on its
                // road.
                std::optional<std::string> delimiter;
                if (imapUpper(mailbox) != "INBOX") {
                    for (const auto& listed : listed(client)) {
                        if (listed.name == mailbox) {
                            delimiter = listed.delimiter;
                            break;
                        }
                    }
                }
                path = displayPath(mailbox, delimiter);
            }
            // Only the page's missing messages, each from a response with
            // its headers: an unsolicited FETCH (flags another client
            // changed) has none and would stand in for the message as an
            // empty summary.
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
                if (fetch && !issued) {
                    fetched.emplace(uid, summary(account_.id, uid, mailbox, *path, *fetch));
                }
            }
        }
        if ((agrees(client, listing) && !issued) || round == maxPageRounds) {
            break;
        }
        // Messages went while the page was read: the listing learns which,
        // and the page is filled from the UIDs that follow.
        {
            const std::lock_guard hold(stateLock_);
            listings_[listingKey(ref, query)] = static_cast<const Listing&>(listing);
        }
        Searched next = uids(ref, query, false, need, client);
        for (const std::int64_t uid : listing.answered) {
            if (next.uids.contains(uid)) {
                next.answered.insert(uid);
            }
        }
        for (const auto& [uid, value] : listing.flags) {
            if (next.uids.contains(uid)) {
                next.flags.emplace(uid, value);
            }
        }
        listing = std::move(next);
    }
    const UIDRanges vanished = client.takeVanished();

    // Everything the server said goes into the snapshot at once, so a failure
    // above leaves it as it was.
    const bool fullListing = (!query || query->empty()) && ref.systemMailbox() != Mailbox::starred;
    const std::int64_t count = listing.total;
    const std::int64_t start = std::min(offset, count);
    MessagePage page;
    const std::lock_guard hold(stateLock_);
    auto [entry, added] = boxes_.try_emplace(mailbox);
    Box& box = entry->second;
    if (added || box.uidValidity != validity) {
        box = Box{validity, {}, {}};
        boxesDirty_ = true;
    }
    const auto drop = [&](const std::function<bool(std::int64_t)>& leaves) {
        if (std::erase_if(box.messages,
                          [&](const auto& message) { return leaves(message.first); }) > 0) {
            boxesDirty_ = true;
        }
    };
    if (fullListing) {
        // Only what the listing holds stays: below its windows, the cached
        // UIDs the server confirmed.
        drop([&](std::int64_t uid) {
            return uid >= listing.from ? !listing.uids.contains(uid) : !listing.below.contains(uid);
        });
        if (box.total != count) {
            box.total = count;
            boxesDirty_ = true;
        }
    }
    if (!vanished.empty()) {
        drop([&](std::int64_t uid) { return vanished.contains(uid); });
    }
    for (const std::int64_t uid : cached) {
        const auto value = listing.flags.find(uid);
        const auto found = box.messages.find(uid);
        if (value == listing.flags.end() || found == box.messages.end()) {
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
        // Read in an earlier round for a message that has gone since.
        if (!listing.uids.contains(uid) || vanished.contains(uid)) {
            continue;
        }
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
    try {
        const auto count =
            withClient([&](IMAPClient& client) { return uids(in, query, false, 0, client).total; });
        return lastPageOffsetFor(count, limit);
    } catch (...) {
        // Offline, the last page is the last one the snapshot can show.
        if (!serverUnreachable(std::current_exception())) {
            throw;
        }
        const auto cached = cachedListing(in, query);
        if (!cached) {
            throw;
        }
        return lastPageOffsetFor(static_cast<std::int64_t>(cached->newestFirst.size()), limit);
    }
}

} // namespace qp
