// A page from the snapshot while the server is slow to answer: the caller
// shows it at once and replaces it when the listing comes.
#include "imapprovider/IMAPProvider.hpp"

namespace qp {

std::optional<MessagePage> IMAPProvider::cachedPage(const MailboxRef& in,
                                                    const std::optional<std::string>& query,
                                                    std::int64_t offset, std::int64_t limit) {
    // Both read the cache only, never the connection a hung listing holds.
    loadBoxes();
    loadMailboxes();
    return storedPage(in, query, offset, limit);
}

} // namespace qp
