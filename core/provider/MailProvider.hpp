#pragma once

#include "mime/ParsedMessage.hpp"
#include "model/Account.hpp"
#include "model/MailLabel.hpp"
#include "model/Mailbox.hpp"
#include "model/MailboxRef.hpp"
#include "model/MessageSummary.hpp"
#include "model/OutgoingMessage.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qp {

// The offset of the last page of a listing of `count` messages: what
// lastPageOffset answers; 0 for an empty listing or a limit below 1.
std::int64_t lastPageOffsetFor(std::int64_t count, std::int64_t limit);

// One account's mail service. Calls block until the server has answered and
// never run on the GUI thread; implementations are shared by concurrent callers
// and order their own server work. Failures are MailError (or the platform's
// network and keychain errors, passed through). Message ids are the
// MessageSummary::id values the same provider issued.
class MailProvider {
public:
    virtual ~MailProvider() = default;

    virtual const Account& account() const = 0;
    // Whether the service works one call at a time (one server connection),
    // so that a caller queues its calls instead of blocking threads on it.
    virtual bool servesOneCallAtATime() const { return false; }
    virtual MessagePage listMessages(const MailboxRef& in, const std::optional<std::string>& query,
                                     std::int64_t offset, std::int64_t limit, bool refresh) = 0;
    // A page answered from what the service has stored, without its server;
    // none when it cannot answer so. Never waits for a call that is using
    // the server, so it can stand in while the server is slow.
    virtual std::optional<MessagePage> cachedPage(const MailboxRef& in,
                                                  const std::optional<std::string>& query,
                                                  std::int64_t offset, std::int64_t limit);
    virtual std::int64_t lastPageOffset(const MailboxRef& in,
                                        const std::optional<std::string>& query,
                                        std::int64_t limit) = 0;
    virtual std::vector<MailLabel> listLabels() = 0;
    // The complete RFC 5322 source.
    virtual std::string rawMessage(const std::string& id) = 0;
    // rawMessage when the service has it stored, without its server; none
    // otherwise. Never waits for a call that is using the server.
    virtual std::optional<std::string> cachedMessage(const std::string& id);
    // The conversation id, or none; never throws.
    virtual std::optional<std::string> threadID(const std::string& messageID) noexcept;
    virtual void setRead(bool read, const std::vector<std::string>& ids) = 0;
    virtual void setStarred(bool starred, const std::vector<std::string>& ids) = 0;
    virtual void archive(const std::vector<std::string>& ids) = 0;
    virtual void trash(const std::vector<std::string>& ids) = 0;
    virtual void moveToInbox(const std::vector<std::string>& ids) = 0;
    virtual void markSpam(const std::vector<std::string>& ids) = 0;
    virtual void moveToLabel(const std::vector<std::string>& ids, const MailLabel& label) = 0;
    virtual void send(const OutgoingMessage& message,
                      const std::optional<std::string>& replacingDraft) = 0;
    virtual void saveDraft(const OutgoingMessage& message,
                           const std::optional<std::string>& replacing) = 0;
    // send in two halves, for a service that works one call at a time: the
    // submission, which needs no call slot of the account, and what is left
    // for the account's connection afterwards (filing the Sent copy, deleting
    // the replaced draft), returned to be run in the account's order; it
    // never throws. Failures of the submission are thrown here. The default
    // sends whole and leaves nothing.
    virtual std::function<void()> submit(const OutgoingMessage& message,
                                         const std::optional<std::string>& replacingDraft);
    // What the user must be told of work that no call of theirs reports (a
    // Sent copy waiting for its server, or refused by it), each once. Reads
    // only what the service keeps in memory: never waits for a server.
    virtual std::vector<std::string> takeNotices() { return {}; }
    // The rest of a send did not end within the time its sender waits: what
    // it still has to file waits, and takeNotices says so. Never waits for a
    // server, but may wait for the disk.
    virtual void sendRestOverdue() {}
    // Sent copies held until their server takes them. All of them: may read
    // the disk. Those a quit loses (kept only in memory, or not named by the
    // index on the disk): never waits.
    virtual int unfiledSentCopies() { return 0; }
    virtual int sentCopiesOnlyInMemory() { return 0; }
    // The user asks for the account's mail again: a service that stopped
    // signing in after its server refused the credentials may try them once
    // more. Never waits for a server.
    virtual void allowSignInAgain() {}
    virtual std::int64_t inboxUnreadCount() = 0;
    // Keyed by MailboxRef::key(); zero counts are left out.
    virtual std::map<std::string, std::int64_t>
    sidebarCounts(const std::vector<MailLabel>& labels) = 0;
    // True when a message can carry several labels at once.
    virtual bool labelsAreTags() const;
    virtual MailLabel createLabel(const std::string& path) = 0;
    virtual MailLabel renameLabel(const MailLabel& label, const std::string& newPath) = 0;
    virtual void deleteLabel(const MailLabel& label) = 0;
    // Refuses unless the service has labels as tags.
    virtual void setLabel(const MailLabel& label, bool applied,
                          const std::vector<std::string>& ids);

    // Written once for every provider.

    // rawMessage, parsed; throws only what rawMessage throws.
    ParsedMessage fetchMessage(const std::string& id);

    // Dispatches to moveToInbox, archive, markSpam or trash; refuses Starred,
    // Sent and Drafts before any server work.
    void move(const std::vector<std::string>& ids, Mailbox to);
    void move(const std::vector<std::string>& ids, const MailboxRef& to);
    // send and saveDraft with no draft to replace.
    void sendNew(const OutgoingMessage& message) { send(message, std::nullopt); }
    void saveNewDraft(const OutgoingMessage& message) { saveDraft(message, std::nullopt); }
};

} // namespace qp
