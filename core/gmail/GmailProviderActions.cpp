// Message actions: one batch label change each, or trash one message per
// request; the sync state follows only after the server accepted.
#include "gmail/ForEachConcurrently.hpp"
#include "gmail/GmailJSON.hpp"
#include "gmail/GmailPath.hpp"
#include "gmail/GmailProvider.hpp"
#include "util/Json.hpp"

namespace qp {

void GmailProvider::modify(const std::vector<std::string>& ids, const std::vector<std::string>& add,
                           const std::vector<std::string>& remove) {
    // An empty id list sends nothing and leaves the sync state as it is.
    if (ids.empty()) {
        return;
    }
    Json body = Json::object();
    body["ids"] = ids;
    body["addLabelIds"] = add;
    body["removeLabelIds"] = remove;
    AuthorizedAPI::Call call("messages/batchModify", "POST");
    call.json = &body;
    // The local state changes only once the request has returned; a request that throws leaves the
    // state untouched.
    gmailjson::readObject(api_.request(call), {});
    state_->apply(ids, add, remove);
    state_->save();
}

void GmailProvider::setRead(bool read, const std::vector<std::string>& ids) {
    if (read) {
        modify(ids, {}, {"UNREAD"});
    } else {
        modify(ids, {"UNREAD"}, {});
    }
}

void GmailProvider::setStarred(bool starred, const std::vector<std::string>& ids) {
    if (starred) {
        modify(ids, {"STARRED"}, {});
    } else {
        modify(ids, {}, {"STARRED"});
    }
}

void GmailProvider::archive(const std::vector<std::string>& ids) {
    // SPAM and TRASH are removed too, so archiving from Spam or Trash lands the message in All
    // Mail.
    modify(ids, {}, {"INBOX", "SPAM", "TRASH"});
}

void GmailProvider::moveToInbox(const std::vector<std::string>& ids) {
    // Also clears SPAM and TRASH, so a message restored from either shows in the Inbox alone.
    modify(ids, {"INBOX"}, {"TRASH", "SPAM"});
}

void GmailProvider::markSpam(const std::vector<std::string>& ids) {
    modify(ids, {"SPAM"}, {"INBOX"});
}

void GmailProvider::moveToLabel(const std::vector<std::string>& ids, const MailLabel& label) {
    modify(ids, {label.id}, {"INBOX", "SPAM", "TRASH"});
}

void GmailProvider::setLabel(const MailLabel& label, bool applied,
                             const std::vector<std::string>& ids) {
    if (applied) {
        modify(ids, {label.id}, {});
    } else {
        modify(ids, {}, {label.id});
    }
}

void GmailProvider::trash(const std::vector<std::string>& ids) {
    const AuthorizedAPI& api = api_;
    // One trash request per id, at most trashWidth at once. The state update below runs only when
    // every call returned. If one throws, nothing is applied locally, even for requests that
    // succeeded.
    forEachConcurrently(ids, Limits::trashWidth, [&](const std::string& id) {
        return gmailjson::readObject(api.request(AuthorizedAPI::Call(
                                         "messages/" + gmailpath::segment(id) + "/trash", "POST")),
                                     {});
    });
    // Mirrors on the state what trashing does on the server: TRASH added, INBOX and SPAM taken
    // off.
    state_->apply(ids, {"TRASH"}, {"INBOX", "SPAM"});
    state_->save();
}

} // namespace qp
