// The UIDs of a listing, kept as ranges per reference and query: from one
// search (ESEARCH's compact answer where offered), or from windows where they
// cost less (IMAPProviderWindows.cpp).
#include "imapprovider/IMAPListing.hpp"
#include "imapprovider/IMAPProvider.hpp"
#include "model/MailError.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

namespace qp {

using namespace imaplisting;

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

} // namespace qp
