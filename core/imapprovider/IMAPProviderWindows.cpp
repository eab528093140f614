// Near the top of a dense mailbox, a listing is read in windows of UIDs below
// the next UID that SELECT reported, with their flags: a warm first page then
// costs SELECT and one FETCH, and a mailbox with gaps still gets exactly its
// newest messages because only what the server answers counts. Far from the
// top, or where the mailbox is sparse, the search is cheaper and is used.
#include "imapprovider/IMAPListing.hpp"
#include "imapprovider/IMAPProvider.hpp"

#include <algorithm>

namespace qp {

using namespace imaplisting;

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

} // namespace qp
