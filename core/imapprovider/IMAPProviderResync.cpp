// A kept listing is a copy of the server's truth: when the connection hears
// of messages removed by another client (EXPUNGE, VANISHED, EXPUNGEISSUED),
// the listing is brought up to date before a page is cut from it, and a page
// whose messages went while it was read is filled again from the listing.
#include "imapprovider/IMAPListing.hpp"
#include "imapprovider/IMAPProvider.hpp"

namespace qp {

using namespace imaplisting;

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

IMAPProvider::Searched IMAPProvider::followExpunges(const MailboxRef& ref,
                                                    const std::optional<std::string>& query,
                                                    std::int64_t need, IMAPClient& client,
                                                    Searched listing) {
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
    return next;
}

} // namespace qp
