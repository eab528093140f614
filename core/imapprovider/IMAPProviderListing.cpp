// Pages of a mailbox, a search or the Starred view, sliced newest first from
// the listing's UIDs, with the summaries of the page taken from the snapshot
// and only the missing ones fetched.
#include "imapprovider/IMAPListing.hpp"
#include "imapprovider/IMAPProvider.hpp"
#include "model/MailError.hpp"
#include "provider/Reachability.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace qp {

using namespace imaplisting;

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
        pageUIDs = listing.uids.newest(pageStart(listing, offset), limit);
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
        listing = followExpunges(ref, query, need, client, std::move(listing));
    }
    const UIDRanges vanished = client.takeVanished();

    // Everything the server said goes into the snapshot at once, so a failure
    // above leaves it as it was.
    const bool fullListing = (!query || query->empty()) && ref.systemMailbox() != Mailbox::starred;
    const std::int64_t count = listing.total;
    const std::int64_t start = pageStart(listing, offset);
    MessagePage page;
    const std::lock_guard hold(stateLock_);
    // The page after this one continues below its last row.
    if (!pageUIDs.empty()) {
        listing.pageEnds.insert_or_assign(saturatingAdd(offset, limit), pageUIDs.back());
        listings_[listingKey(ref, query)] = static_cast<const Listing&>(listing);
    }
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

std::int64_t IMAPProvider::pageStart(const Listing& listing, std::int64_t offset) {
    // The nearest cut at or above this page: a page reached by a jump (the
    // oldest one) moves up with the rows removed above that cut too, or the
    // rows between it and the page cut by UID above it would be on neither.
    auto end = listing.pageEnds.upper_bound(offset);
    if (end == listing.pageEnds.begin()) {
        return std::min(offset, listing.total);
    }
    --end;
    // Right below the last row shown above the cut: rows removed above it
    // since then move the cut up with them, and arrivals stay out of the
    // listing, so no message is skipped.
    const std::int64_t cut = listing.uids.between(end->second, largestUID).size();
    return std::min(saturatingAdd(cut, offset - end->first), listing.total);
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
