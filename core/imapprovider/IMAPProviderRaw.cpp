// Raw messages: downloaded once, then read from the encrypted cache under a
// key that includes the mailbox's UIDVALIDITY.
#include "imapprovider/IMAPProvider.hpp"
#include "model/MailError.hpp"

namespace qp {

// Joins UIDVALIDITY, UID and mailbox with colons: validity 7, UID 42 in "INBOX" gives
// "imap:7:42:INBOX". A new UIDVALIDITY gives new keys, so entries stored under the old one are no
// longer found.
std::string IMAPProvider::cacheKey(std::int64_t uidValidity, std::int64_t uid,
                                   const std::string& mailbox) {
    return "imap:" + std::to_string(uidValidity) + ":" + std::to_string(uid) + ":" + mailbox;
}

// Answers from the cache alone, with no server command, using the UIDVALIDITY recorded in boxes_.
// It returns nullopt when there is no cache, the id maps to no mailbox, the validity is unknown,
// or no entry is stored under the key.
std::optional<std::string> IMAPProvider::cachedMessage(const std::string& id) {
    const auto groups = groupByMailbox({id});
    if (groups.empty() || !cache_) {
        return std::nullopt;
    }
    const std::string& mailbox = groups.begin()->first;
    const std::int64_t uid = groups.begin()->second.front();
    loadBoxes();
    std::optional<std::int64_t> validity;
    {
        const std::lock_guard hold(stateLock_);
        if (const auto box = boxes_.find(mailbox); box != boxes_.end()) {
            validity = box->second.uidValidity;
        }
    }
    if (!validity) {
        return std::nullopt;
    }
    const auto data = cache_->message(cacheKey(*validity, uid, mailbox));
    if (!data) {
        return std::nullopt;
    }
    return std::string(data->begin(), data->end());
}

std::string IMAPProvider::rawMessage(const std::string& id) {
    const auto groups = groupByMailbox({id});
    if (groups.empty()) {
        // Thrown when groupByMailbox cannot place the id in any mailbox.
        throw MailError::protocolError("Unknown message.");
    }
    const std::string& mailbox = groups.begin()->first;
    const std::int64_t uid = groups.begin()->second.front();

    // Read without the connection: a cached message costs no round trip.
    if (auto cached = cachedMessage(id)) {
        return std::move(*cached);
    }

    auto [data, validity] = withClient([&](IMAPClient& client) {
        client.select(mailbox);
        checkUIDValidity(client, mailbox);
        std::optional<std::string> body;
        // Unsolicited FETCH responses (flag changes, with or without a UID)
        // may come first: take the one for this UID that carries the body.
        for (const auto& fetch : client.fetch({uid}, "BODY.PEEK[]")) {
            // A FETCH with no UID is taken too, but only if it carries a body.
            if (!fetch.uid || *fetch.uid == uid) {
                body = fetch.body();
                if (body) {
                    break;
                }
            }
        }
        if (!body) {
            throw MailError::unsupported("This message is no longer on the server.");
        }
        // Without a reported UIDVALIDITY, 0 is used, and the message is cached under that key.
        return std::pair(std::move(*body), client.uidValidity().value_or(0));
    });
    // The key uses the validity from this SELECT, so cachedMessage finds the entry only when
    // boxes_ records the same value.
    if (cache_) {
        cache_->storeMessage(
            cacheKey(validity, uid, mailbox),
            std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    }
    return std::move(data);
}

void IMAPProvider::removeRaw(const std::string& mailbox, std::int64_t uidValidity,
                             const std::vector<std::int64_t>& uids) {
    if (!cache_) {
        return;
    }
    // Removes one entry per UID. An empty list removes nothing.
    for (const std::int64_t uid : uids) {
        cache_->removeMessage(cacheKey(uidValidity, uid, mailbox));
    }
}

} // namespace qp
