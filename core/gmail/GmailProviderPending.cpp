/*
 * Every GmailProvider operation defined here fails at once by throwing MailError::unsupported with
 * the text "Not available yet.", through the shared pending helper. None of these functions names
 * its parameters, and none touches the API, the cache or any other state. Listing, labels, flags,
 * sending, drafts and counts all behave the same way, so callers only need to handle the one
 * MailError they already catch for unsupported features. threadID is the exception: it answers
 * with an empty optional instead of throwing.
 */
#include "gmail/GmailProvider.hpp"
#include "model/MailError.hpp"

namespace qp {

namespace {
// Marked [[noreturn]] so that each non-void function below can end with this call and needs no
// return statement after it.
[[noreturn]] void pending() {
    throw MailError::unsupported("Not available yet.");
}
} // namespace

MessagePage GmailProvider::listMessages(const MailboxRef&, const std::optional<std::string>&,
                                        std::int64_t, std::int64_t, bool) {
    pending();
}
std::int64_t GmailProvider::lastPageOffset(const MailboxRef&, const std::optional<std::string>&,
                                           std::int64_t) {
    pending();
}
std::vector<MailLabel> GmailProvider::listLabels() {
    pending();
}
std::string GmailProvider::rawMessage(const std::string&) {
    pending();
}
// threadID is declared noexcept, so a throw here would end in std::terminate; an empty optional is
// its only way to report that no thread is known.
std::optional<std::string> GmailProvider::threadID(const std::string&) noexcept {
    return std::nullopt;
}
void GmailProvider::setRead(bool, const std::vector<std::string>&) {
    pending();
}
void GmailProvider::setStarred(bool, const std::vector<std::string>&) {
    pending();
}
void GmailProvider::archive(const std::vector<std::string>&) {
    pending();
}
void GmailProvider::trash(const std::vector<std::string>&) {
    pending();
}
void GmailProvider::moveToInbox(const std::vector<std::string>&) {
    pending();
}
void GmailProvider::markSpam(const std::vector<std::string>&) {
    pending();
}
void GmailProvider::moveToLabel(const std::vector<std::string>&, const MailLabel&) {
    pending();
}
void GmailProvider::send(const OutgoingMessage&, const std::optional<std::string>&) {
    pending();
}
void GmailProvider::saveDraft(const OutgoingMessage&, const std::optional<std::string>&) {
    pending();
}
std::int64_t GmailProvider::inboxUnreadCount() {
    pending();
}
std::map<std::string, std::int64_t> GmailProvider::sidebarCounts(const std::vector<MailLabel>&) {
    pending();
}
MailLabel GmailProvider::createLabel(const std::string&) {
    pending();
}
MailLabel GmailProvider::renameLabel(const MailLabel&, const std::string&) {
    pending();
}
void GmailProvider::deleteLabel(const MailLabel&) {
    pending();
}
void GmailProvider::setLabel(const MailLabel&, bool, const std::vector<std::string>&) {
    pending();
}
GmailProvider::ListQuery GmailProvider::query(const MailboxRef&,
                                              const std::optional<std::string>&) {
    pending();
}
ListingCache<std::string>::Entry
GmailProvider::messageIDs(const MailboxRef&, const std::optional<std::string>&, std::size_t) {
    pending();
}
MessageSummary GmailProvider::fetchMetadata(const std::string&, const AuthorizedAPI&, const UUID&,
                                            const Clock&) {
    pending();
}
MessageSummary GmailProvider::summary(const Json&, const UUID&, Date) {
    pending();
}
void GmailProvider::modify(const std::vector<std::string>&, const std::vector<std::string>&,
                           const std::vector<std::string>&) {
    pending();
}
std::vector<MailLabel> GmailProvider::allLabels() {
    pending();
}
std::string GmailProvider::normalizedLabelName(std::string_view) {
    pending();
}
void GmailProvider::upload(const std::string&, const std::string&, const Json&,
                           const OutgoingMessage&) {
    pending();
}
std::optional<std::string> GmailProvider::draftID(const std::string&) {
    pending();
}

} // namespace qp
