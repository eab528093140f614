// Pages of a mailbox, a search or the Starred view: a UID SEARCH cached per
// reference and query, sliced newest first, with the summaries of the page
// taken from the snapshot and only the missing ones fetched.
#include "imapprovider/IMAPProvider.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>

namespace qp {

namespace {

constexpr const char* flagItems = "FLAGS";
constexpr const char* summaryItems =
    "FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER.FIELDS (DATE FROM TO SUBJECT CONTENT-TYPE)]";

std::string listingKey(const MailboxRef& ref, const std::optional<std::string>& query) {
    return ref.key() + "|" + query.value_or("");
}

} // namespace

IMAPProvider::Searched IMAPProvider::uids(const MailboxRef& ref,
                                          const std::optional<std::string>& query, bool refresh,
                                          IMAPClient& client) {
    const std::string key = listingKey(ref, query);
    if (!refresh) {
        const std::lock_guard hold(stateLock_);
        if (const auto found = listings_.find(key); found != listings_.end()) {
            return {found->second.mailbox, found->second.uids, false};
        }
    }
    std::string mailbox;
    if (const auto system = ref.systemMailbox()) {
        mailbox = requireMailbox(*system, client, false);
    } else {
        mailbox = ref.labelValue()->id;
    }
    client.select(mailbox, refresh);
    std::vector<std::int64_t> found = client.search(searchCriteria(ref, query));
    std::sort(found.begin(), found.end(), std::greater<>());
    {
        const std::lock_guard hold(stateLock_);
        listings_[key] = Listing{mailbox, found};
    }
    return {std::move(mailbox), std::move(found), true};
}

MessagePage IMAPProvider::listMessages(const MailboxRef& in,
                                       const std::optional<std::string>& query, std::int64_t offset,
                                       std::int64_t limit, bool refresh) {
    loadBoxes();
    MessagePage page = withClient(
        [&](IMAPClient& client) { return listPage(client, in, query, offset, limit, refresh); });
    saveBoxes();
    return page;
}

MessagePage IMAPProvider::listPage(IMAPClient& client, const MailboxRef& ref,
                                   const std::optional<std::string>& query, std::int64_t offset,
                                   std::int64_t limit, bool refresh) {
    Searched listing = uids(ref, query, refresh, client);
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
        listing = uids(ref, query, true, client);
        validity = client.uidValidity().value_or(0);
    }
    const std::vector<std::int64_t>& all = listing.uids;
    const std::string& mailbox = listing.mailbox;

    const auto count = static_cast<std::int64_t>(all.size());
    const std::int64_t start = std::clamp<std::int64_t>(offset, 0, count);
    const std::int64_t end = std::min(count, start + std::max<std::int64_t>(limit, 0));
    const std::vector<std::int64_t> pageUIDs(all.begin() + start, all.begin() + end);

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

    // Flags of the cached ones, read again on every load.
    std::unordered_map<std::int64_t, std::pair<bool, bool>> flags;
    if (!cached.empty()) {
        for (const auto& fetch : client.fetch(cached, flagItems)) {
            if (!fetch.uid || flags.count(*fetch.uid) > 0) {
                continue;
            }
            flags.emplace(*fetch.uid, seenAndFlagged(fetch));
        }
    }
    std::set<std::int64_t> gone;
    for (const std::int64_t uid : cached) {
        if (flags.count(uid) == 0) {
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
        std::optional<std::string> delimiter;
        for (const auto& listed : listed(client)) {
            if (listed.name == mailbox) {
                delimiter = listed.delimiter;
                break;
            }
        }
        const std::string path = displayPath(mailbox, delimiter);
        for (const auto& fetch : responses) {
            if (fetch.uid) {
                fetched.emplace_back(*fetch.uid,
                                     summary(account_.id, *fetch.uid, mailbox, path, fetch));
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
        // `all` is sorted largest first.
        if (std::erase_if(box.messages, [&](const auto& message) {
                return !std::binary_search(all.begin(), all.end(), message.first, std::greater<>());
            }) > 0) {
            boxesDirty_ = true;
        }
    }
    for (const auto& [uid, value] : flags) {
        const auto found = box.messages.find(uid);
        if (found == box.messages.end()) {
            continue;
        }
        if (found->second.isRead != value.first || found->second.isStarred != value.second) {
            found->second.isRead = value.first;
            found->second.isStarred = value.second;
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
    page.hasMore = offset + limit < count;
    page.total = count;
    return page;
}

std::int64_t IMAPProvider::lastPageOffset(const MailboxRef& in,
                                          const std::optional<std::string>& query,
                                          std::int64_t limit) {
    const auto count = withClient([&](IMAPClient& client) {
        return static_cast<std::int64_t>(uids(in, query, false, client).uids.size());
    });
    return lastPageOffsetFor(count, limit);
}

} // namespace qp
