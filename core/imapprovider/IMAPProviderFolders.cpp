// Unread and draft counts from STATUS; folders created, renamed and deleted.
#include "imapprovider/IMAPProvider.hpp"
#include "model/MailError.hpp"

namespace qp {

// Reads INBOX's UNSEEN figure from a STATUS command sent on the connection that withClient
// provides.
std::int64_t IMAPProvider::inboxUnreadCount() {
    return withClient([&](IMAPClient& client) { return client.status("INBOX").unseen; });
}

std::map<std::string, std::int64_t>
IMAPProvider::sidebarCounts(const std::vector<MailLabel>& labels) {
    // One mailbox to count, and the key it is reported under; total picks MESSAGES over UNSEEN, so
    // drafts show how many there are rather than how many are unread.
    struct Target {
        std::string key;
        std::string mailbox;
        bool total = false;
    };
    return withClient([&](IMAPClient& client) {
        // INBOX is always counted. Spam and drafts are counted only where resolveMailbox finds a
        // mailbox for them, and each label is keyed by its MailboxRef key.
        std::vector<Target> targets = {{"system:inbox", "INBOX", false}};
        if (auto spam = resolveMailbox(Mailbox::spam, client, false)) {
            targets.push_back({"system:spam", std::move(*spam), false});
        }
        if (auto drafts = resolveMailbox(Mailbox::drafts, client, false)) {
            targets.push_back({"system:drafts", std::move(*drafts), true});
        }
        for (const auto& label : labels) {
            targets.push_back({MailboxRef::label(label).key(), label.id, false});
        }
        std::map<std::string, std::int64_t> counts;
        for (const auto& target : targets) {
            IMAPClient::MailboxStatus status;
            try {
                status = client.status(target.mailbox);
            } catch (const MailError&) {
                // One folder that is gone or refused leaves only its count
                // out; a broken connection ends the run.
                if (!client.isUsable()) {
                    throw;
                }
                continue;
            }
            const std::int64_t value = target.total ? status.messages : status.unseen;
            // Only counts of one or more enter the map. For example, UNSEEN 0 leaves the key
            // absent, as does a refused STATUS.
            if (value >= 1) {
                counts[target.key] = value;
            }
        }
        return counts;
    });
}

MailLabel IMAPProvider::createLabel(const std::string& path) {
    return withClient([&](IMAPClient& client) {
        const std::string name = mailboxName(path, client);
        // The CREATE goes through unrepeatable, as the COPY in moveUIDs does. Clearing mailboxes_
        // afterwards makes the LIST below, and later lookups, include the new folder.
        unrepeatable(client, [&] { client.create(name); });
        mailboxes_.reset();
        std::optional<std::string> delimiter = client.delimiter();
        for (const auto& mailbox : listed(client)) {
            if (mailbox.name == name) {
                // The delimiter from the new folder's own LIST entry wins over the connection's
                // default when displayPath is built.
                if (mailbox.delimiter) {
                    delimiter = mailbox.delimiter;
                }
                break;
            }
        }
        return MailLabel{name, displayPath(name, delimiter)};
    });
}

MailLabel IMAPProvider::renameLabel(const MailLabel& label, const std::string& newPath) {
    MailLabel renamed = withClient([&](IMAPClient& client) {
        const std::string name = mailboxName(newPath, client);
        unrepeatable(client, [&] { client.rename(label.id, name); });
        mailboxes_.reset();
        return MailLabel{name, displayPath(name, client.delimiter())};
    });
    // The folder's local state is dropped only after withClient returns, that is, once the server
    // has accepted the rename. A refusal leaves that state in place.
    dropFolder(label.id);
    return renamed;
}

void IMAPProvider::deleteLabel(const MailLabel& label) {
    withClient([&](IMAPClient& client) {
        unrepeatable(client, [&] { client.remove(label.id); });
        mailboxes_.reset();
    });
    // As with renaming, the local state goes only after the server has removed the mailbox.
    dropFolder(label.id);
}

} // namespace qp
