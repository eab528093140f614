// What compose windows edit and what they ask for: new messages, replies,
// forwards and reopened drafts as compose seeds; sending and saving drafts.
#include "app/model/AppModel.hpp"
#include "app/model/CorePool.hpp"
#include "app/model/MessageFetch.hpp"
#include "app/model/Preferences.hpp"
#include "app/model/ProviderCalls.hpp"
#include "app/model/RecipientCheck.hpp"
#include "html/HTMLSanitizer.hpp"
#include "html/HTMLText.hpp"
#include "imapprovider/SentCopies.hpp"
#include "mime/AddressParser.hpp"
#include "mime/MailEncoding.hpp"
#include "mime/MessageComposer.hpp"
#include "mime/ReplyText.hpp"
#include "model/MailError.hpp"
#include "util/UnicodeText.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <filesystem>

namespace qp {

namespace {

const QString kComposeRichText = QStringLiteral("composeRichText");

// An address line the compose window shows and sends again: a name holding a
// comma or quote is quoted, so the line parses back to the same recipients.
std::string addressLine(const std::vector<EmailAddress>& addresses) {
    std::string line;
    for (const auto& address : addresses) {
        if (!line.empty()) {
            line += ", ";
        }
        line += address.editableDisplay();
    }
    return line;
}

// The lines a saved draft keeps as typed: those that would not come back the
// same from their addresses alone (a piece that is no address, a doubled
// comma). None when every line would.
std::optional<TypedRecipients> typedRecipients(const ComposeDraft& draft) {
    TypedRecipients typed;
    bool kept = false;
    for (const auto& [line, slot] :
         {std::pair{&draft.to, &typed.to}, std::pair{&draft.cc, &typed.cc},
          std::pair{&draft.bcc, &typed.bcc}}) {
        if (*line != addressLine(AddressParser::parseList(*line))) {
            *slot = *line;
            kept = true;
        }
    }
    return kept ? std::optional<TypedRecipients>(std::move(typed)) : std::nullopt;
}

bool sameAddresses(const std::vector<EmailAddress>& a, const std::vector<EmailAddress>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const EmailAddress& x, const EmailAddress& y) { return x.address == y.address; });
}

// A reopened draft's line: as typed when the draft kept it and it still holds
// the addresses of the header beside it (a draft changed by another program
// has others), else the header's addresses.
std::string reopenedLine(const ParsedMessage& parsed, std::string_view typedHeader,
                         const std::vector<EmailAddress>& addresses) {
    if (const std::string* raw = parsed.headers.find(typedHeader)) {
        std::string typed = MailEncoding::decodeHeaderValue(*raw);
        if (sameAddresses(AddressParser::parseList(typed), addresses)) {
            return typed;
        }
    }
    return addressLine(addresses);
}

std::vector<OutgoingAttachment> attachmentsOf(const ParsedMessage& parsed) {
    std::vector<OutgoingAttachment> out;
    for (const auto& attachment : parsed.visibleAttachments()) {
        out.emplace_back(attachment); // a new id each
    }
    return out;
}

// The message's conversation id, asked on the pool (Gmail asks the server).
// Not in the account's queue: a service that works one call at a time has no
// conversation ids (none is answered without its server), and a reply from
// a stored message must not wait behind a hung call.
QCoro::Task<std::optional<std::string>> threadOf(std::shared_ptr<MailProvider> provider,
                                                 std::string id) {
    if (!provider) {
        co_return std::optional<std::string>();
    }
    auto call = [provider, id] {
        return provider->threadID(id);
    };
    auto pending = onPoolInOrder(std::string(), std::move(call));
    std::optional<std::string> thread = co_await pending;
    co_return std::optional<std::string>(thread);
}

// The text a reply quotes and a forward carries: the text body, else what the
// reader's plain view reads in the HTML body, else the list's snippet (IMAP
// listings have none, so an HTML-only message would lose its content). HTML
// that shows no text (a picture alone) counts as none.
std::string quotableText(const ParsedMessage& parsed, const MessageSummary& summary) {
    if (parsed.textBody) {
        return *parsed.textBody;
    }
    if (parsed.htmlBody) {
        std::string text = HTMLSanitizer::plainText(*parsed.htmlBody);
        if (!text::trimmedWhitespaceAndNewlinesView(text).empty()) {
            return text;
        }
    }
    return summary.snippet;
}

bool shows(const std::optional<SidebarItem>& selection, Mailbox mailbox) {
    return selection && selection->ref == MailboxRef::system(mailbox);
}

} // namespace

AppModel::ComposeWanted AppModel::beginComposePreparation() {
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    composesPreparing_.push_back(wanted);
    emit composesPreparingChanged();
    return wanted;
}

void AppModel::endComposePreparation(const ComposeWanted& wanted) {
    const auto found = std::find(composesPreparing_.begin(), composesPreparing_.end(), wanted);
    if (found != composesPreparing_.end()) {
        composesPreparing_.erase(found);
        emit composesPreparingChanged();
    }
}

void AppModel::giveUpComposes() {
    if (composesPreparing_.empty()) {
        return;
    }
    for (const ComposeWanted& wanted : composesPreparing_) {
        wanted->store(false);
    }
    composesPreparing_.clear();
    emit composesPreparingChanged();
}

void AppModel::publish(ComposeDraft draft) {
    const UUID id = draft.id;
    composeSeeds_.insert_or_assign(id, std::move(draft));
    setPendingCompose(id);
}

std::optional<Account> AppModel::defaultComposeAccount() const {
    if (const auto stored = preferences_->storedDefaultAccountID()) {
        const auto found = std::find_if(accounts_.begin(), accounts_.end(),
                                        [&](const Account& a) { return a.id == *stored; });
        if (found != accounts_.end()) {
            return *found;
        }
    }
    if (auto current = currentAccount()) {
        return current;
    }
    if (!accounts_.empty()) {
        return accounts_.front();
    }
    return std::nullopt;
}

void AppModel::newMessage(std::string to) {
    const auto account = defaultComposeAccount();
    if (!account) {
        return;
    }
    ComposeDraft draft;
    draft.id = UUID::random();
    draft.accountID = account->id;
    draft.to = std::move(to);
    draft.body = preferences_->signatureBlock();
    draft.isRichText = preferences_->boolean(kComposeRichText);
    publish(std::move(draft));
}

namespace {

bool stillWanted(const AppModel::ComposeWanted& wanted) {
    return !wanted || wanted->load();
}

// A fetch for a preparation the user gave up is dropped before it runs.
QueuePlace placeFor(const AppModel::ComposeWanted& wanted) {
    QueuePlace place;
    if (wanted) {
        place.stillWanted = [wanted] {
            return wanted->load();
        };
    }
    return place;
}

} // namespace

auto AppModel::ownPreparation(ComposeWanted& wanted) {
    const bool own = !wanted;
    if (own) {
        wanted = beginComposePreparation();
    }
    return qScopeGuard([self = QPointer<AppModel>(this), wanted, own] {
        if (self && own) {
            self->endComposePreparation(wanted);
        }
    });
}

void AppModel::spawnCompose(std::function<QCoro::Task<>(ComposeWanted)> body,
                            std::optional<UUID> accountID) {
    const ComposeWanted wanted = beginComposePreparation();
    spawnTask(
        [this, body = std::move(body), wanted]() -> QCoro::Task<> {
            const auto prepared = qScopeGuard([self = QPointer<AppModel>(this), wanted] {
                if (self) {
                    self->endComposePreparation(wanted);
                }
            });
            if (stillWanted(wanted)) {
                co_await body(wanted);
            }
        },
        true, accountID);
}

QCoro::Task<std::optional<std::pair<MessageSummary, ParsedMessage>>>
AppModel::sourceMessage(std::optional<MessageSummary> message, ComposeWanted wanted) {
    using Result = std::optional<std::pair<MessageSummary, ParsedMessage>>;
    const auto prepared = ownPreparation(wanted);
    if (!message) {
        const auto chosen = selectedMessages();
        if (chosen.empty()) {
            co_return Result();
        }
        message = chosen.front();
    }
    // The reader's parsed message only when it is this very message: while
    // the reader loads, it may still hold the one shown before.
    if (const auto shown = openMessage(); shown && shown->id == message->id &&
                                          shown->accountID == message->accountID && openParsed_ &&
                                          openParsed_->id == message->id) {
        co_return Result(std::in_place, *message, openParsed_->message);
    }
    auto mailProvider = co_await provider(message->accountID);
    if (!mailProvider || !stillWanted(wanted)) {
        co_return Result();
    }
    try {
        auto pending = fetchForReader(mailProvider, message->id, placeFor(wanted));
        ParsedMessage parsed = co_await pending;
        if (!stillWanted(wanted)) {
            co_return Result();
        }
        co_return Result(std::in_place, *message, std::move(parsed));
    } catch (...) {
        // Given up: whatever became of the fetch is no news to the user.
        if (stillWanted(wanted)) {
            handleError(std::current_exception(), message->accountID);
        }
    }
    co_return Result();
}

QCoro::Task<> AppModel::reply(bool replyAll, std::optional<MessageSummary> message,
                              ComposeWanted wanted) {
    const auto prepared = ownPreparation(wanted);
    auto finding = sourceMessage(std::move(message), wanted);
    auto source = co_await finding;
    if (!source) {
        co_return;
    }
    auto making = makeReply(std::move(source->first), std::move(source->second), replyAll, wanted);
    co_await making;
}

QCoro::Task<> AppModel::makeReply(MessageSummary summary, ParsedMessage parsed, bool replyAll,
                                  ComposeWanted wanted) {
    const auto account = std::find_if(accounts_.begin(), accounts_.end(),
                                      [&](const Account& a) { return a.id == summary.accountID; });
    const std::optional<std::string> ownAddress =
        account != accounts_.end() ? std::optional<std::string>(text::lowercased(account->email))
                                   : std::nullopt;

    ComposeDraft draft;
    draft.id = UUID::random();
    draft.accountID = summary.accountID;
    draft.isRichText = preferences_->boolean(kComposeRichText);

    std::vector<EmailAddress> targets = parsed.replyTo();
    if (targets.empty()) {
        targets = parsed.from();
    }
    draft.to = addressLine(targets);
    if (replyAll) {
        std::vector<EmailAddress> candidates = parsed.to();
        for (auto& copy : parsed.cc()) {
            candidates.push_back(std::move(copy));
        }
        std::vector<EmailAddress> kept;
        for (auto& candidate : candidates) {
            if (ownAddress && text::lowercased(candidate.address) == *ownAddress) {
                continue;
            }
            if (std::find(targets.begin(), targets.end(), candidate) != targets.end()) {
                continue;
            }
            kept.push_back(std::move(candidate));
        }
        draft.cc = addressLine(kept);
    }
    draft.subject = MessageComposer::replySubject(parsed.subject());
    const auto senders = parsed.from();
    const std::optional<EmailAddress> sender =
        senders.empty() ? std::nullopt : std::optional<EmailAddress>(senders.front());
    draft.body = preferences_->signatureBlock() +
                 MessageComposer::quotedReply(quotableText(parsed, summary), sender, parsed.date());
    draft.inReplyTo = parsed.messageID();
    draft.references = parsed.references();
    if (draft.inReplyTo) {
        draft.references.push_back(*draft.inReplyTo);
    }
    auto mailProvider = co_await provider(summary.accountID);
    auto asking = threadOf(std::move(mailProvider), summary.id);
    draft.threadID = co_await asking;
    if (stillWanted(wanted)) {
        publish(std::move(draft));
    }
}

void AppModel::forward(const MessageSummary& summary, const ParsedMessage& parsed) {
    ComposeDraft draft;
    draft.id = UUID::random();
    draft.accountID = summary.accountID;
    draft.isRichText = preferences_->boolean(kComposeRichText);
    draft.subject = MessageComposer::forwardSubject(parsed.subject());
    draft.body = preferences_->signatureBlock() +
                 MessageComposer::forwardBody(parsed, quotableText(parsed, summary));
    draft.attachments = attachmentsOf(parsed);
    publish(std::move(draft));
}

QCoro::Task<std::pair<OutgoingMessage, std::shared_ptr<MailProvider>>>
AppModel::prepareOutgoing(ComposeDraft draft, std::optional<std::string> htmlBody,
                          bool requireRecipients) {
    const auto account = std::find_if(accounts_.begin(), accounts_.end(),
                                      [&](const Account& a) { return a.id == draft.accountID; });
    if (account == accounts_.end()) {
        throw MailError::notSignedIn();
    }
    // Copied: the list may change while the provider is built.
    const Account sender = *account;
    auto mailProvider = co_await provider(draft.accountID);
    if (!mailProvider) {
        throw MailError::notSignedIn();
    }
    OutgoingMessage message;
    message.to = AddressParser::parseList(draft.to);
    message.cc = AddressParser::parseList(draft.cc);
    message.bcc = AddressParser::parseList(draft.bcc);
    if (requireRecipients) {
        // A piece that is no address is named first, also when it is all
        // there is.
        for (const std::string* line : {&draft.to, &draft.cc, &draft.bcc}) {
            checkRecipientLine(*line);
        }
        if (message.to.empty() && message.cc.empty() && message.bcc.empty()) {
            throw MailError::unsupported("Please specify at least one recipient.");
        }
    } else {
        message.typedRecipients = typedRecipients(draft);
    }
    message.from = EmailAddress(sender.displayName, sender.email);
    message.subject = draft.subject;
    message.body = draft.body;
    message.htmlBody = std::move(htmlBody);
    message.attachments = draft.attachments;
    message.inlineParts = draft.inlineParts;
    message.inReplyTo = draft.inReplyTo;
    message.references = draft.references;
    message.threadID = draft.threadID;
    co_return std::pair<OutgoingMessage, std::shared_ptr<MailProvider>>(std::move(message),
                                                                        std::move(mailProvider));
}

namespace {

// Ends a wait at whichever comes first: the work it waits for, or its time.
// The waiter is resumed on a later turn of the GUI event loop.
struct SendRest {
    std::coroutine_handle<> waiter;
    bool over = false;
    void end() {
        over = true;
        if (auto waiting = std::exchange(waiter, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiting] { waiting.resume(); },
                Qt::QueuedConnection);
        }
    }
};

struct SendRestWait {
    std::shared_ptr<SendRest> rest;
    bool await_ready() const noexcept { return rest->over; }
    void await_suspend(std::coroutine_handle<> waiting) { rest->waiter = waiting; }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> AppModel::send(ComposeDraft draft, std::optional<std::string> htmlBody) {
    auto prepared = prepareOutgoing(draft, std::move(htmlBody), true);
    const auto outgoing = co_await prepared;
    const std::shared_ptr<MailProvider> mailProvider = outgoing.second;
    // The submission holds no call slot of the account's connection: its
    // pages, actions and reader go on while a large message uploads. Its
    // own queue keeps one account's uploads one at a time.
    auto call = [mailProvider, message = outgoing.first, replacing = draft.draftMessageID] {
        return mailProvider->submit(message, replacing);
    };
    auto pending = onPoolInOrder(draft.accountID.text() + "/submission", std::move(call));
    std::function<void()> rest = co_await pending;

    const auto finished = std::make_shared<SendRest>();
    // Set once the rest has had its turn on the account's connection.
    const auto filed = std::make_shared<bool>(false);
    const UUID accountID = draft.accountID;
    const bool replacedDraft = draft.draftMessageID.has_value();
    spawnTask(
        [this, mailProvider, rest, accountID, replacedDraft, finished, filed]() -> QCoro::Task<> {
            struct End {
                std::shared_ptr<SendRest> rest;
                ~End() { rest->end(); }
            } end{finished};
            if (rest) {
                // Not counted as a change a quit would drop: the copy is kept
                // on disk and filed at the next start.
                auto filing = [mailProvider, rest] {
                    rest();
                };
                auto queued = onProviderQueue(*mailProvider, std::move(filing));
                co_await queued;
            }
            *filed = true;
            reportNotices(accountID);
            if (replacedDraft) {
                // The Drafts count lost the replaced draft.
                spawnTask(
                    [this, accountID]() -> QCoro::Task<> { co_await refreshCounts(accountID); },
                    false);
            }
            if (shows(sidebarSelection_, Mailbox::sent) ||
                shows(sidebarSelection_, Mailbox::drafts)) {
                co_await refreshAll();
            }
        },
        false);
    // The message has gone: a server that does not take its copy at once
    // must not keep the compose window waiting, and the user hears that the
    // copy waits, as when the server can't be reached at all.
    QTimer::singleShot(sentCopyWait, this, [this, finished, filed, mailProvider, accountID] {
        finished->end();
        if (*filed) {
            return;
        }
        spawnTask(
            [this, mailProvider, accountID]() -> QCoro::Task<> {
                // Off the GUI thread: it may wait for a copy being written.
                auto overdue = [mailProvider] {
                    mailProvider->sendRestOverdue();
                };
                auto pending = onPool(std::move(overdue));
                co_await pending;
                reportNotices(accountID);
            },
            false);
    });
    SendRestWait waiting{finished};
    co_await waiting;
}

void AppModel::reportNotices(const UUID& accountID, ErrorSource source) {
    const auto found = providers_.find(accountID);
    if (found == providers_.end() || !found->second) {
        return;
    }
    std::string text;
    for (const std::string& notice : found->second->takeNotices()) {
        text += (text.empty() ? "" : "\n\n") + notice;
    }
    if (text.empty()) {
        return;
    }
    // Only the send the user just made may take the keyboard: a copy tried
    // again at a start or a check is told beside what the user is doing.
    if (source == ErrorSource::action) {
        setNotice(noticeTitle, std::move(text));
    } else {
        addBackgroundNotice(text);
    }
}

std::map<UUID, int> AppModel::pendingChanges() const {
    auto pending = PendingChanges::byAccount();
    // Also between providers: the account's next one files them.
    for (const auto& [accountID, shared] : sentCopies_) {
        if (const int kept = SentCopies::inMemoryOnly(*shared); kept > 0) {
            pending[accountID] += kept;
        }
    }
    return pending;
}

QCoro::Task<int> AppModel::unfiledSentCopies(UUID accountID) {
    // Only what this run has opened: a cache is not made (nor its key
    // stored) for an account about to go.
    std::shared_ptr<MailProvider> mailProvider;
    if (auto found = providers_.find(accountID); found != providers_.end()) {
        mailProvider = found->second;
    }
    std::shared_ptr<MailCache> mailCache;
    if (auto found = caches_.find(accountID); found != caches_.end()) {
        mailCache = found->second;
    }
    std::shared_ptr<SentCopies::Shared> shared;
    if (auto found = sentCopies_.find(accountID); found != sentCopies_.end()) {
        shared = found->second;
    }
    const std::optional<std::filesystem::path> folder =
        cacheRoot_ ? std::optional(MailCache::accountDirectory(*cacheRoot_, accountID))
                   : std::nullopt;
    auto count = [mailProvider, mailCache, shared, folder] {
        int listed = 0;
        if (mailProvider) {
            listed = mailProvider->unfiledSentCopies();
        } else if (mailCache || shared) {
            listed = SentCopies(mailCache, shared).count();
        }
        // The sealed files count without the key: removing the account
        // deletes them also when no key of this run opens them (a stored key
        // of the wrong length, a locked keyring), and then what was listed
        // is only this run's copies in memory.
        const int onDisk = folder ? SentCopies::heldCopyFiles(*folder) : 0;
        return mailCache ? std::max(listed, onDisk) : listed + onDisk;
    };
    auto pending = onPool(std::move(count));
    co_return co_await pending;
}

QCoro::Task<> AppModel::saveDraft(ComposeDraft draft, std::optional<std::string> htmlBody) {
    auto prepared = prepareOutgoing(draft, std::move(htmlBody), false);
    const auto outgoing = co_await prepared;
    auto call = [mailProvider = outgoing.second, message = outgoing.first,
                 replacing = draft.draftMessageID] {
        mailProvider->saveDraft(message, replacing);
    };
    auto pending = onProviderChange(*outgoing.second, std::move(call));
    co_await pending;
    const UUID accountID = draft.accountID;
    spawnTask([this, accountID]() -> QCoro::Task<> { co_await refreshCounts(accountID); }, false);
    if (shows(sidebarSelection_, Mailbox::drafts)) {
        co_await refreshAll();
    }
}

QCoro::Task<> AppModel::editDraft(MessageSummary message, ComposeWanted wanted) {
    // The draft's window opens once its message is fetched, as a reply's.
    const auto prepared = ownPreparation(wanted);
    auto mailProvider = co_await provider(message.accountID);
    if (!mailProvider || !stillWanted(wanted)) {
        co_return;
    }
    ParsedMessage parsed;
    try {
        auto pending = fetchForReader(mailProvider, message.id, placeFor(wanted));
        parsed = co_await pending;
    } catch (...) {
        if (stillWanted(wanted)) {
            handleError(std::current_exception(), message.accountID);
        }
        co_return;
    }
    ComposeDraft draft;
    draft.id = UUID::random();
    draft.accountID = message.accountID;
    draft.to = reopenedLine(parsed, MessageComposer::typedToHeader, parsed.to());
    draft.cc = reopenedLine(parsed, MessageComposer::typedCcHeader, parsed.cc());
    // Each address is split off before its name is decoded, as for To and Cc,
    // so an encoded name cannot forge a further recipient.
    draft.bcc = reopenedLine(parsed, MessageComposer::typedBccHeader, parsed.addressList("Bcc"));
    draft.subject = parsed.subject();
    draft.body = parsed.textBody.value_or(std::string());
    if (parsed.htmlBody) {
        draft.isRichText = true;
        SanitizerOptions options;
        options.allowRemoteImages = false;
        options.indirectLinks = false;
        // The draft's own pictures stay as its parts; remote and file:
        // images are dropped.
        options.keepContentIDs = true;
        for (const MailAttachment& image : parsed.inlineImages()) {
            options.inlineImages.insert_or_assign(*image.contentID,
                                                  InlineImage{image.mimeType, image.data});
            draft.inlineParts.push_back(
                {*image.contentID, image.filename, image.mimeType, image.data});
        }
        draft.initialHTML = HTMLSanitizer::sanitize(*parsed.htmlBody, options).document;
    }
    if (const std::string* inReplyTo = parsed.headers.find("In-Reply-To")) {
        if (auto trimmed = text::trimSpacesAndTabs(*inReplyTo); !trimmed.empty()) {
            draft.inReplyTo = std::move(trimmed);
        }
    }
    draft.references = parsed.references();
    auto asking = threadOf(std::move(mailProvider), message.id);
    draft.threadID = co_await asking;
    draft.draftMessageID = message.id;
    draft.attachments = attachmentsOf(parsed);
    if (stillWanted(wanted)) {
        publish(std::move(draft));
    }
}

} // namespace qp
