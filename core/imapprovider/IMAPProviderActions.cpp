// What the user does to messages: flags, moves, and deleting one for good.
#include "imapprovider/IMAPProvider.hpp"
#include "model/MailError.hpp"
#include "provider/UncertainOutcome.hpp"

#include <algorithm>
#include <set>

namespace qp {

namespace {

// What became of an action, mailbox by mailbox, over every run of its body.
struct ActionProgress {
    // Mailboxes whose change the server confirmed.
    std::set<std::string> done;
    // A command went out and its answer was lost, or a step was refused after
    // an earlier command of it had changed the server (a COPY before its
    // EXPUNGE).
    bool uncertain = false;

    // Runs one mailbox's commands and notes how they ended.
    template <class Step> void track(IMAPClient& client, const std::string& mailbox, Step&& step) {
        const std::uint64_t before = client.commandsWritten();
        try {
            step();
        } catch (...) {
            const std::uint64_t sent = client.commandsWritten() - before;
            if ((sent > 0 && !client.isUsable()) || sent > 1) {
                uncertain = true;
            }
            throw;
        }
        done.insert(mailbox);
    }

    // Whether the server may hold any of the change.
    bool touchedServer() const { return uncertain || !done.empty(); }
};

// The cached summaries an action changes, as they were before, by mailbox
// and UID.
using Before = std::map<std::string, std::map<std::int64_t, MessageSummary>>;

// A connection kept open since an earlier operation may have been closed by
// the server meanwhile, and a change written into it would then look as if
// it might have been made. When the action sends no SELECT first (its one
// mailbox is selected already), a NOOP finds that out while nothing has been
// changed yet.
void checkStillOpen(IMAPClient& client, const std::vector<std::string>& ids) {
    const auto groups = IMAPProvider::groupByMailbox(ids);
    if (groups.size() == 1 && client.selected() == groups.begin()->first) {
        client.command({IMAPArg::text("NOOP")});
    }
}

} // namespace

void IMAPProvider::setFlag(const std::vector<std::string>& ids, const std::string& flag, bool value,
                           const std::function<void(MessageSummary&)>& change) {
    loadBoxes();
    // The snapshot changes first, so a page read meanwhile shows the new
    // value; the old values are kept to be put back when the server refuses.
    Before before;
    {
        const std::lock_guard hold(stateLock_);
        for (const auto& [mailbox, uids] : groupByMailbox(ids)) {
            const auto box = boxes_.find(mailbox);
            if (box == boxes_.end()) {
                continue;
            }
            for (const std::int64_t uid : uids) {
                if (const auto found = box->second.messages.find(uid);
                    found != box->second.messages.end()) {
                    before[mailbox].emplace(uid, found->second);
                }
            }
        }
    }
    updateCached(ids, change);
    ActionProgress progress;
    try {
        withClient([&](IMAPClient& client) {
            checkStillOpen(client, ids);
            forEachMailbox(client, ids,
                           [&](IMAPClient& c, const std::string& mailbox,
                               const std::vector<std::int64_t>& uids) {
                               progress.track(c, mailbox, [&] { c.store(uids, flag, value); });
                           });
        });
    } catch (...) {
        const auto failure = std::current_exception();
        // Mailboxes the server never changed get their old values back, unless
        // something newer (a listing, another action) has replaced them since.
        {
            const std::lock_guard hold(stateLock_);
            for (const auto& [mailbox, summaries] : before) {
                if (progress.done.contains(mailbox) || progress.uncertain) {
                    continue;
                }
                const auto box = boxes_.find(mailbox);
                if (box == boxes_.end()) {
                    continue;
                }
                for (const auto& [uid, old] : summaries) {
                    auto changed = old;
                    change(changed);
                    if (const auto found = box->second.messages.find(uid);
                        found != box->second.messages.end() && found->second == changed) {
                        found->second = old;
                    }
                }
            }
        }
        if (progress.touchedServer()) {
            clearListings();
            throw UncertainOutcome(failure);
        }
        throw;
    }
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
    // Dropped before the server is asked, so a page read meanwhile no longer
    // shows them; kept aside to be put back when the server refuses.
    Before removed;
    std::map<std::string, std::int64_t> validity;
    {
        const std::lock_guard hold(stateLock_);
        for (const auto& [mailbox, uids] : groupByMailbox(ids)) {
            const auto box = boxes_.find(mailbox);
            if (box == boxes_.end()) {
                continue;
            }
            validity[mailbox] = box->second.uidValidity;
            for (const std::int64_t uid : uids) {
                if (const auto found = box->second.messages.find(uid);
                    found != box->second.messages.end()) {
                    removed[mailbox].emplace(uid, found->second);
                }
            }
        }
    }
    removeCached(ids);
    ActionProgress progress;
    // The UIDVALIDITY of each mailbox the messages left.
    std::map<std::string, std::int64_t> moved;
    try {
        withClient([&](IMAPClient& client) {
            checkStillOpen(client, ids);
            forEachMailbox(client, ids,
                           [&](IMAPClient& c, const std::string& source,
                               const std::vector<std::int64_t>& uids) {
                               const std::string destination = target(c);
                               if (destination == source) {
                                   return;
                               }
                               c.select(source);
                               progress.track(c, source, [&] { moveUIDs(c, uids, destination); });
                               moved[source] = c.uidValidity().value_or(0);
                           });
        });
    } catch (...) {
        const auto failure = std::current_exception();
        // The messages of mailboxes the server never changed are still there:
        // their summaries go back, into the box they came from (not one read
        // under a new UIDVALIDITY) and beside whatever a listing put there.
        if (!progress.uncertain) {
            const std::lock_guard hold(stateLock_);
            for (const auto& [mailbox, summaries] : removed) {
                const auto box = boxes_.find(mailbox);
                if (progress.done.contains(mailbox) || box == boxes_.end() ||
                    box->second.uidValidity != validity.at(mailbox)) {
                    continue;
                }
                for (const auto& [uid, summary] : summaries) {
                    box->second.messages.emplace(uid, summary);
                }
            }
        }
        if (progress.touchedServer()) {
            clearListings();
            throw UncertainOutcome(failure);
        }
        throw;
    }
    // Their raw copies are under the UIDs they left: another copy of the same
    // message is read under its new UID.
    for (const auto& [mailbox, uids] : groupByMailbox(ids)) {
        if (const auto left = moved.find(mailbox); left != moved.end()) {
            removeRaw(mailbox, left->second, uids);
        }
    }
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
    std::map<std::string, std::int64_t> validity;
    withClient([&](IMAPClient& client) {
        forEachMailbox(
            client, {id},
            [&](IMAPClient& c, const std::string& mailbox, const std::vector<std::int64_t>& uids) {
                removeUIDs(c, uids);
                validity[mailbox] = c.uidValidity().value_or(0);
            });
    });
    // Gone for good: neither its summary nor its raw copy waits for the
    // next listing or the cache's size limit.
    removeCached({id});
    for (const auto& [mailbox, uids] : groupByMailbox({id})) {
        if (const auto found = validity.find(mailbox); found != validity.end()) {
            removeRaw(mailbox, found->second, uids);
        }
    }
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
