// Pages from the snapshot alone, for when the server is out of reach.
#include "imapprovider/IMAPListing.hpp"
#include "imapprovider/IMAPProvider.hpp"

#include <algorithm>

namespace qp {

using namespace imaplisting;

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

} // namespace qp
