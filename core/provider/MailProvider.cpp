/*
 * Holds the defaults that providers may override, and the helpers written once for every provider.
 * The cached lookups answer none, submit sends whole, and labels are refused. move turns a mailbox
 * into the matching action.
 */
#include "provider/MailProvider.hpp"

#include "mime/MIMEParser.hpp"
#include "model/MailError.hpp"

namespace qp {

std::int64_t lastPageOffsetFor(std::int64_t count, std::int64_t limit) {
    if (count <= 0 || limit < 1) {
        return 0;
    }
    // Integer division rounds down to the start of the last page: count 45, limit 20 gives 44 / 20
    // * 20 = 40, and count 40 gives 39 / 20 * 20 = 20.
    return (count - 1) / limit * limit;
}

std::optional<MessagePage> MailProvider::cachedPage(const MailboxRef&,
                                                    const std::optional<std::string>&, std::int64_t,
                                                    std::int64_t) {
    return std::nullopt;
}

std::optional<std::string> MailProvider::cachedMessage(const std::string&) {
    return std::nullopt;
}

std::optional<std::string> MailProvider::threadID(const std::string&) noexcept {
    return std::nullopt;
}

std::function<void()> MailProvider::submit(const OutgoingMessage& message,
                                           const std::optional<std::string>& replacingDraft) {
    send(message, replacingDraft);
    // An empty function, because a whole send leaves nothing for the account's connection to do
    // afterwards.
    return {};
}

bool MailProvider::labelsAreTags() const {
    return false;
}

void MailProvider::setLabel(const MailLabel&, bool, const std::vector<std::string>&) {
    throw MailError::unsupported("Labels can't be added to messages in this account; use Move To.");
}

ParsedMessage MailProvider::fetchMessage(const std::string& id) {
    return MIMEParser::parse(rawMessage(id));
}

void MailProvider::move(const std::vector<std::string>& ids, Mailbox to) {
    switch (to) {
    case Mailbox::inbox:
        moveToInbox(ids);
        return;
    case Mailbox::archive:
        archive(ids);
        return;
    case Mailbox::spam:
        markSpam(ids);
        return;
    case Mailbox::trash:
        trash(ids);
        return;
    case Mailbox::starred:
    case Mailbox::sent:
    case Mailbox::drafts:
        break;
    }
    // Also reached by any value outside the listed cases, since only the four movable mailboxes
    // return early.
    throw MailError::unsupported("Messages can't be moved to " +
                                 mailbox::title(to, account().provider) + ".");
}

void MailProvider::move(const std::vector<std::string>& ids, const MailboxRef& to) {
    if (const MailLabel* label = to.labelValue()) {
        moveToLabel(ids, *label);
    } else {
        // A reference that is not a label is taken to hold a system mailbox, which the Mailbox
        // overload then dispatches or refuses.
        move(ids, *to.systemMailbox());
    }
}

} // namespace qp
