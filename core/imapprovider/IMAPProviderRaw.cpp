// Raw messages: downloaded once, then read from the encrypted cache under a
// key that includes the mailbox's UIDVALIDITY.
#include "imapprovider/IMAPProvider.hpp"
#include "model/MailError.hpp"

namespace qp {

std::string IMAPProvider::cacheKey(std::int64_t uidValidity, std::int64_t uid,
                                   const std::string& mailbox) {
    return "imap:" + std::to_string(uidValidity) + ":" + std::to_string(uid) + ":" + mailbox;
}

std::string IMAPProvider::rawMessage(const std::string& id) {
    const auto groups = groupByMailbox({id});
    if (groups.empty()) {
        throw MailError::protocolError("Unknown message.");
    }
    const std::string& mailbox = groups.begin()->first;
    const std::int64_t uid = groups.begin()->second.front();

    loadBoxes();
    if (cache_) {
        std::optional<std::int64_t> validity;
        {
            const std::lock_guard hold(stateLock_);
            if (const auto box = boxes_.find(mailbox); box != boxes_.end()) {
                validity = box->second.uidValidity;
            }
        }
        // Read without the connection: a cached message costs no round trip.
        if (validity) {
            if (const auto data = cache_->message(cacheKey(*validity, uid, mailbox))) {
                return std::string(data->begin(), data->end());
            }
        }
    }

    auto [data, validity] = withClient([&](IMAPClient& client) {
        client.select(mailbox);
        checkUIDValidity(client, mailbox);
        std::optional<std::string> body;
        // Unsolicited FETCH responses (flag changes of other messages) may
        // come first: take the one for this UID.
        for (const auto& fetch : client.fetch({uid}, "BODY.PEEK[]")) {
            if (!fetch.uid || *fetch.uid == uid) {
                body = fetch.body();
                break;
            }
        }
        if (!body) {
            throw MailError::unsupported("This message is no longer on the server.");
        }
        return std::pair(std::move(*body), client.uidValidity().value_or(0));
    });
    if (cache_) {
        cache_->storeMessage(
            cacheKey(validity, uid, mailbox),
            std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    }
    return std::move(data);
}

} // namespace qp
