// What the user does to messages: flags, moves, and deleting one for good.
#include "imapprovider/IMAPProvider.hpp"
#include "model/MailError.hpp"

#include <algorithm>
#include <set>

namespace qp {

void IMAPProvider::setFlag(const std::vector<std::string>& ids, const std::string& flag, bool value,
                           const std::function<void(MessageSummary&)>& change) {
    loadBoxes();
    // The snapshot changes first; a failure leaves it changed, and the next
    // listing reads the flags from the server again.
    updateCached(ids, change);
    withClient([&](IMAPClient& client) {
        forEachMailbox(client, ids,
                       [&](IMAPClient& c, const std::string&,
                           const std::vector<std::int64_t>& uids) { c.store(uids, flag, value); });
    });
    clearListings();
    saveBoxes();
}

void IMAPProvider::setRead(bool read, const std::vector<std::string>& ids) {
    setFlag(ids, "\\Seen", read, [read](MessageSummary& summary) { summary.isRead = read; });
}

void IMAPProvider::setStarred(bool starred, const std::vector<std::string>& ids) {
    setFlag(ids, "\\Flagged", starred,
            [starred](MessageSummary& summary) { summary.isStarred = starred; });
}

void IMAPProvider::moveMessages(const std::vector<std::string>& ids,
                                const std::function<std::string(IMAPClient&)>& target) {
    loadBoxes();
    // Dropped before the server is asked and not restored on failure: the
    // next listing fetches whatever is still there.
    removeCached(ids);
    withClient([&](IMAPClient& client) {
        forEachMailbox(
            client, ids,
            [&](IMAPClient& c, const std::string& source, const std::vector<std::int64_t>& uids) {
                const std::string destination = target(c);
                if (destination == source) {
                    return;
                }
                c.select(source);
                moveUIDs(c, uids, destination);
            });
    });
    clearListings();
    saveBoxes();
}

void IMAPProvider::archive(const std::vector<std::string>& ids) {
    moveMessages(
        ids, [&](IMAPClient& client) { return requireMailbox(Mailbox::archive, client, true); });
}

void IMAPProvider::trash(const std::vector<std::string>& ids) {
    moveMessages(ids,
                 [&](IMAPClient& client) { return requireMailbox(Mailbox::trash, client, false); });
}

void IMAPProvider::moveToInbox(const std::vector<std::string>& ids) {
    moveMessages(ids, [](IMAPClient&) { return std::string("INBOX"); });
}

void IMAPProvider::markSpam(const std::vector<std::string>& ids) {
    moveMessages(ids,
                 [&](IMAPClient& client) { return requireMailbox(Mailbox::spam, client, false); });
}

void IMAPProvider::moveToLabel(const std::vector<std::string>& ids, const MailLabel& label) {
    moveMessages(ids, [&](IMAPClient&) { return label.id; });
}

void IMAPProvider::expunge(const std::string& id) {
    loadBoxes();
    withClient([&](IMAPClient& client) {
        forEachMailbox(client, {id},
                       [&](IMAPClient& c, const std::string&,
                           const std::vector<std::int64_t>& uids) { removeUIDs(c, uids); });
    });
    clearListings();
    saveBoxes();
}

void IMAPProvider::moveUIDs(IMAPClient& client, const std::vector<std::int64_t>& uids,
                            const std::string& destination) {
    if (client.hasCapability("MOVE")) {
        client.move(uids, destination);
        return;
    }
    // A rerun after the COPY would file the messages twice.
    unrepeatable(client, [&] {
        client.command({IMAPArg::text("UID COPY " + IMAPClient::uidSet(uids) + " "),
                        IMAPArg::quoted(destination)});
    });
    removeUIDs(client, uids);
}

void IMAPProvider::removeUIDs(IMAPClient& client, const std::vector<std::int64_t>& uids) {
    if (uids.empty() || client.hasCapability("UIDPLUS")) {
        client.expunge(uids);
        return;
    }
    // A plain EXPUNGE removes every message marked \Deleted, also those that
    // another client marked and may still mean to keep: their marks are set
    // aside while it runs and put back afterwards. They are remembered before
    // they are cleared, so a connection lost on the way (after which a new
    // search no longer sees them) cannot drop them.
    const std::string mailbox = client.selected().value_or("");
    SetAside& aside = setAside_[mailbox];
    aside.uidValidity = client.uidValidity();
    for (const std::int64_t uid : client.search({IMAPArg::text("DELETED")})) {
        aside.uids.insert(uid);
    }
    for (const std::int64_t uid : uids) {
        aside.uids.erase(uid);
    }
    const std::vector<std::int64_t> others(aside.uids.begin(), aside.uids.end());
    try {
        client.store(others, "\\Deleted", false);
        client.store(uids, "\\Deleted", true);
        client.command({IMAPArg::text("EXPUNGE")});
    } catch (...) {
        if (client.isUsable()) {
            try {
                client.store(others, "\\Deleted", true);
                setAside_.erase(mailbox);
            } catch (const std::exception&) {
                // The refusal above is what the caller needs to hear.
            }
        }
        throw;
    }
    client.store(others, "\\Deleted", true);
    setAside_.erase(mailbox);
}

void IMAPProvider::restoreSetAside(IMAPClient& client) {
    while (!setAside_.empty()) {
        const auto entry = setAside_.begin();
        try {
            client.select(entry->first);
            if (client.uidValidity() == entry->second.uidValidity) {
                client.store(
                    std::vector<std::int64_t>(entry->second.uids.begin(), entry->second.uids.end()),
                    "\\Deleted", true);
            }
        } catch (const MailError&) {
            // Refused (the mailbox is gone): nothing left to put back. A
            // broken stream keeps the marks for the next connection.
            if (!client.isUsable()) {
                throw;
            }
        }
        setAside_.erase(entry);
    }
}

} // namespace qp
