// Construction, the credential check, the one connection and the per-mailbox
// run of the message operations.
#include "imapprovider/IMAPProvider.hpp"

#include "imap/IMAPValue.hpp"
#include "model/MailError.hpp"
#include "provider/Reachability.hpp"
#include "smtp/SMTPClient.hpp"

#include <algorithm>

namespace qp {

namespace {

const ServerSettings& requireServer(const Account& account) {
    if (!account.server) {
        throw MailError::unsupported("Missing server settings.");
    }
    return *account.server;
}

// The two ways a connection is lost (the transport's end of stream or
// time-out, the server's BYE): only these earn a rerun on a new connection.
bool lostConnection(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MailError& failure) {
        return connectionLost(failure);
    } catch (...) {
        return false;
    }
}

} // namespace

IMAPProvider::IMAPProvider(Account account, MailAuth auth, std::shared_ptr<MailCache> cache,
                           MailTransportFactory factory,
                           std::shared_ptr<SentCopies::Shared> sentCopies)
    : account_(std::move(account)), settings_(requireServer(account_)), auth_(std::move(auth)),
      cache_(std::move(cache)), factory_(std::move(factory)),
      sentCopies_(cache_, std::move(sentCopies)) {}

IMAPProvider::IMAPProvider(Account account, std::string password, std::shared_ptr<MailCache> cache,
                           MailTransportFactory factory,
                           std::shared_ptr<SentCopies::Shared> sentCopies)
    : IMAPProvider(std::move(account), MailAuth::password(std::move(password)), std::move(cache),
                   std::move(factory), std::move(sentCopies)) {}

void IMAPProvider::verify(const ServerSettings& settings, const MailAuth& auth,
                          const MailTransportFactory& factory) {
    IMAPClient::connect(settings, auth, factory)->close();
    try {
        SMTPClient::verify(settings, auth, factory);
    } catch (const MailError& error) {
        // The incoming server has just taken the same credentials: the
        // refusal says which server still refuses them, worded as the
        // outgoing server's other failures are.
        if (error.kind() == MailError::Kind::notSignedIn) {
            throw MailError::notSignedIn("The outgoing mail server " + settings.smtpHost +
                                         " didn't accept the user name or password.");
        }
        throw;
    }
}

void IMAPProvider::verify(const ServerSettings& settings, const std::string& password,
                          const MailTransportFactory& factory) {
    verify(settings, MailAuth::password(password), factory);
}

void IMAPProvider::runWithClient(const std::function<void(IMAPClient&)>& body) {
    const ConnectionLease::Hold hold(lease_);
    // Whether or not the server answers: a copy kept in memory goes to the
    // disk once the cache takes it.
    sentCopies_.keepOnDisk();
    bool rerunAllowed = true;
    for (;;) {
        bool fresh = false;
        if (!client_) {
            // A failed connection has closed its own transport; it is never
            // retried here, and the next operation connects again (unless
            // the server refused the credentials).
            client_ = connect();
            fresh = true;
        }
        changedServer_ = false;
        bool bodyStarted = false;
        try {
            if (fresh) {
                restoreSetAside(*client_);
            }
            fileSentCopies(*client_);
            // Whether a rerun may repeat something is the body's question (a
            // Sent copy is looked for before it is appended again).
            changedServer_ = false;
            bodyStarted = true;
            body(*client_);
            return;
        } catch (...) {
            // A refusal (tagged NO or BAD) leaves the stream in step and the
            // connection is kept; after any stream failure it is not.
            if (client_->isUsable()) {
                throw;
            }
            client_->close();
            client_.reset();
            if (!bodyStarted) {
                changedServer_ = false;
            }
            const auto error = std::current_exception();
            if (!rerunAllowed || changedServer_ || !lostConnection(error)) {
                if (lostConnection(error)) {
                    restoreOnNewConnection();
                }
                throw;
            }
            rerunAllowed = false;
        }
    }
}

std::unique_ptr<IMAPClient> IMAPProvider::connect() {
    if (signInRefused_) {
        throw MailError::notSignedIn();
    }
    try {
        return IMAPClient::connect(settings_, auth_, factory_);
    } catch (const MailError& error) {
        if (error.kind() == MailError::Kind::notSignedIn) {
            signInRefused_ = true;
        }
        throw;
    }
}

void IMAPProvider::restoreOnNewConnection() noexcept {
    if (setAside_.empty()) {
        return;
    }
    // Marks set aside when the connection was lost in a body that will not
    // run again (it had copied messages): one new connection puts them back
    // now rather than at the next operation.
    try {
        client_ = connect();
        restoreSetAside(*client_);
    } catch (...) {
        if (client_ && !client_->isUsable()) {
            client_->close();
            client_.reset();
        }
    }
}

std::map<std::string, std::vector<std::int64_t>>
IMAPProvider::groupByMailbox(const std::vector<std::string>& ids) {
    std::map<std::string, std::vector<std::int64_t>> groups;
    for (const auto& id : ids) {
        const auto colon = id.find(':');
        if (colon == std::string::npos || colon == 0) {
            continue;
        }
        const auto uid = IMAPValue::atom(id.substr(0, colon)).integer();
        if (!uid) {
            continue;
        }
        groups[id.substr(colon + 1)].push_back(*uid);
    }
    return groups;
}

std::string IMAPProvider::messageID(std::int64_t uid, const std::string& mailbox) {
    return std::to_string(uid) + ":" + mailbox;
}

void IMAPProvider::forEachMailbox(IMAPClient& client, const std::vector<std::string>& ids,
                                  const MailboxAction& action) {
    const auto groups = groupByMailbox(ids);
    if (groups.empty()) {
        return;
    }
    // Every mailbox is checked before any is changed, so ids issued under an
    // old UIDVALIDITY change nothing anywhere.
    std::vector<const std::string*> order;
    for (const auto& [mailbox, uids] : groups) {
        client.select(mailbox);
        checkUIDValidity(client, mailbox);
        order.push_back(&mailbox);
    }
    // The last mailbox checked is still selected: start there.
    std::reverse(order.begin(), order.end());
    for (const std::string* mailbox : order) {
        client.select(*mailbox);
        action(client, *mailbox, groups.at(*mailbox));
    }
}

void IMAPProvider::checkUIDValidity(IMAPClient& client, const std::string& mailbox) {
    std::optional<std::int64_t> stored;
    {
        const std::lock_guard hold(stateLock_);
        if (const auto box = boxes_.find(mailbox); box != boxes_.end()) {
            stored = box->second.uidValidity;
        }
    }
    if (!stored || *stored == client.uidValidity().value_or(0)) {
        return;
    }
    forgetMailbox(mailbox);
    saveBoxes();
    throw MailError::unsupported("This message is no longer on the server.");
}

void IMAPProvider::forgetMailbox(const std::string& mailbox) {
    const std::lock_guard hold(stateLock_);
    if (boxes_.erase(mailbox) > 0) {
        boxesDirty_ = true;
    }
    std::erase_if(listings_, [&](const auto& entry) { return entry.second.mailbox == mailbox; });
}

} // namespace qp
