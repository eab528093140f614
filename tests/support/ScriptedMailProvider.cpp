/*
 * A fake mail provider for tests: each operation records a Call, then takes the next Step scripted
 * for that Op, which can hold the caller at a Gate, throw a stored error or supply a page;
 * otherwise answers come from the messages, labels, counts and raw sources the test has set. All
 * state sits behind one mutex_, but a gate is waited on outside it, so the test can inspect calls
 * and open gates while a call is held. Gate is a one-way latch: wait() marks it reached and blocks
 * until open(); after openAllGates, which the destructor also runs, gates scripted later start
 * open.
 */
#include "support/ScriptedMailProvider.hpp"

#include "model/MailError.hpp"

#include <algorithm>

namespace qp::test {

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    // The notify comes after the lock is released, so woken waiters do not block again on the
    // mutex; nothing resets open_, so a gate stays open.
    opened_.notify_all();
}

bool Gate::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

bool Gate::reached() const {
    std::lock_guard lock(mutex_);
    return reached_;
}

void Gate::wait() {
    std::unique_lock lock(mutex_);
    // reached_ is set before blocking, so a test can poll reached() to learn that a call has
    // arrived at its gate; an open gate returns at once but is still marked reached.
    reached_ = true;
    opened_.wait(lock, [&] { return open_; });
}

ScriptedMailProvider::ScriptedMailProvider(Account account) : account_(std::move(account)) {}

ScriptedMailProvider::~ScriptedMailProvider() {
    // Opening every gate releases any thread still blocked in enter() before the provider's
    // members are destroyed.
    openAllGates();
}

std::shared_ptr<Gate> ScriptedMailProvider::script(Op op, Step step) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Gate> gate;
    // Steps queue per Op in the order scripted; only a held step gets a gate, so the returned
    // pointer is null otherwise.
    if (step.hold) {
        gate = std::make_shared<Gate>();
        // Once openAllGates has run, a new gate is opened at once and never blocks.
        if (gatesOpen_) {
            gate->open();
        }
        gates_.push_back(gate);
    }
    steps_[op].emplace_back(std::move(step), gate);
    return gate;
}

void ScriptedMailProvider::openAllGates() {
    std::vector<std::shared_ptr<Gate>> gates;
    {
        // The gates are copied under mutex_ and opened after it is released, so gate locks are
        // never taken while mutex_ is held.
        std::lock_guard lock(mutex_);
        gatesOpen_ = true;
        gates = gates_;
    }
    for (auto& gate : gates) {
        gate->open();
    }
}

void ScriptedMailProvider::setMessages(const MailboxRef& mailbox,
                                       std::vector<MessageSummary> messages) {
    std::lock_guard lock(mutex_);
    // Messages are stored per mailbox key; a second call replaces the list for that mailbox.
    mailboxes_[mailbox.key()] = std::move(messages);
}

void ScriptedMailProvider::reportTotal(bool report) {
    std::lock_guard lock(mutex_);
    reportTotal_ = report;
}

void ScriptedMailProvider::setLabels(std::vector<MailLabel> labels) {
    std::lock_guard lock(mutex_);
    labels_ = std::move(labels);
}

void ScriptedMailProvider::setCounts(std::map<std::string, std::int64_t> counts) {
    std::lock_guard lock(mutex_);
    counts_ = std::move(counts);
}

void ScriptedMailProvider::setRawMessage(const std::string& id, std::string source) {
    std::lock_guard lock(mutex_);
    raw_[id] = std::move(source);
}

void ScriptedMailProvider::setLabelsAreTags(bool tags) {
    std::lock_guard lock(mutex_);
    labelsAreTags_ = tags;
}

std::vector<ScriptedMailProvider::Call> ScriptedMailProvider::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t ScriptedMailProvider::callCount(Op op) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.op == op; }));
}

std::optional<ScriptedMailProvider::Call> ScriptedMailProvider::lastCall(Op op) const {
    std::lock_guard lock(mutex_);
    // The search runs from the newest call backwards, so the latest call of that op is returned.
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
        if (it->op == op) {
            return *it;
        }
    }
    return std::nullopt;
}

MessageSummary ScriptedMailProvider::summary(const UUID& account, const std::string& id,
                                             const std::string& subject, double ageSeconds) {
    MessageSummary message;
    message.id = id;
    message.accountID = account;
    // An empty subject becomes "Message " followed by the id.
    message.subject = subject.empty() ? "Message " + id : subject;
    // The date is a fixed base minus ageSeconds, so a larger age means an older message: ages 10
    // and 20 make the first one newer.
    message.date = Date{800'000'000.0 - ageSeconds};
    message.mailbox = "INBOX";
    return message;
}

ScriptedMailProvider::Step ScriptedMailProvider::enter(Call call) {
    Step step;
    std::shared_ptr<Gate> gate;
    {
        std::lock_guard lock(mutex_);
        const Op op = call.op;
        // The call is recorded before its step is taken and before any gate, so calls() already
        // shows a call that is held.
        calls_.push_back(std::move(call));
        auto& queue = steps_[op];
        // An op with nothing scripted gets a default Step: no gate, no error, no page.
        if (!queue.empty()) {
            step = std::move(queue.front().first);
            gate = std::move(queue.front().second);
            queue.erase(queue.begin());
        }
    }
    if (gate) {
        // The wait happens without mutex_, so the test can open the gate and read calls meanwhile.
        gate->wait();
    }
    if (step.error) {
        // A scripted error is thrown only after the gate opens, so a test can hold a call and then
        // see it fail.
        std::rethrow_exception(step.error);
    }
    return step;
}

std::vector<MessageSummary>
ScriptedMailProvider::matching(const MailboxRef& in,
                               const std::optional<std::string>& query) const {
    // The caller must hold mutex_. A query matches by case-sensitive substring of the subject, no
    // query matches everything, and an unknown mailbox gives an empty list.
    std::vector<MessageSummary> out;
    if (auto found = mailboxes_.find(in.key()); found != mailboxes_.end()) {
        for (const auto& message : found->second) {
            if (!query || message.subject.find(*query) != std::string::npos) {
                out.push_back(message);
            }
        }
    }
    return out;
}

MessagePage ScriptedMailProvider::listMessages(const MailboxRef& in,
                                               const std::optional<std::string>& query,
                                               std::int64_t offset, std::int64_t limit,
                                               bool refresh) {
    Step step = enter([&] {
        Call call(Op::listMessages);
        call.mailbox = in;
        call.query = query;
        call.offset = offset;
        call.limit = limit;
        call.flag = refresh;
        return call;
    }());
    if (step.page) {
        // A scripted page is returned as it is, ignoring the stored messages and reportTotal_.
        return *step.page;
    }
    std::lock_guard lock(mutex_);
    const auto all = matching(in, query);
    const auto count = static_cast<std::int64_t>(all.size());
    MessagePage page;
    // With 5 matching messages, offset 2 and limit 2 give indices 2 and 3 with hasMore true (4 <
    // 5); offset 4 and limit 2 give index 4 with hasMore false (6 < 5 fails). A negative offset
    // starts at 0 but the end stays offset + limit.
    for (std::int64_t i = std::max<std::int64_t>(offset, 0); i < count && i < offset + limit; ++i) {
        page.messages.push_back(all[static_cast<std::size_t>(i)]);
    }
    page.hasMore = offset + limit < count;
    // Without reportTotal_, page.total keeps its default value.
    if (reportTotal_) {
        page.total = count;
    }
    return page;
}

std::int64_t ScriptedMailProvider::lastPageOffset(const MailboxRef& in,
                                                  const std::optional<std::string>& query,
                                                  std::int64_t limit) {
    enter([&] {
        Call call(Op::lastPageOffset);
        call.mailbox = in;
        call.query = query;
        call.limit = limit;
        return call;
    }());
    std::lock_guard lock(mutex_);
    // The answer comes from the number of matching messages and the limit through
    // lastPageOffsetFor.
    return lastPageOffsetFor(static_cast<std::int64_t>(matching(in, query).size()), limit);
}

std::vector<MailLabel> ScriptedMailProvider::listLabels() {
    enter([&] {
        Call call(Op::listLabels);
        return call;
    }());
    std::lock_guard lock(mutex_);
    return labels_;
}

std::string ScriptedMailProvider::rawMessage(const std::string& id) {
    enter([&] {
        Call call(Op::rawMessage);
        call.text = id;
        return call;
    }());
    std::lock_guard lock(mutex_);
    if (auto found = raw_.find(id); found != raw_.end()) {
        return found->second;
    }
    // An unknown id throws only after the call has been recorded and its step taken.
    throw MailError::unsupported("Message not found.");
}

// This and the following state-changing operations only record the call and play its scripted
// step; the stored messages and labels are not changed.
void ScriptedMailProvider::setRead(bool read, const std::vector<std::string>& ids) {
    enter([&] {
        Call call(Op::setRead);
        call.flag = read;
        call.ids = ids;
        return call;
    }());
}

void ScriptedMailProvider::setStarred(bool starred, const std::vector<std::string>& ids) {
    enter([&] {
        Call call(Op::setStarred);
        call.flag = starred;
        call.ids = ids;
        return call;
    }());
}

void ScriptedMailProvider::archive(const std::vector<std::string>& ids) {
    enter([&] {
        Call call(Op::archive);
        call.ids = ids;
        return call;
    }());
}

void ScriptedMailProvider::trash(const std::vector<std::string>& ids) {
    enter([&] {
        Call call(Op::trash);
        call.ids = ids;
        return call;
    }());
}

void ScriptedMailProvider::moveToInbox(const std::vector<std::string>& ids) {
    enter([&] {
        Call call(Op::moveToInbox);
        call.ids = ids;
        return call;
    }());
}

void ScriptedMailProvider::markSpam(const std::vector<std::string>& ids) {
    enter([&] {
        Call call(Op::markSpam);
        call.ids = ids;
        return call;
    }());
}

void ScriptedMailProvider::moveToLabel(const std::vector<std::string>& ids,
                                       const MailLabel& label) {
    enter([&] {
        Call call(Op::moveToLabel);
        call.ids = ids;
        call.label = label;
        return call;
    }());
}

void ScriptedMailProvider::send(const OutgoingMessage& message,
                                const std::optional<std::string>& replacingDraft) {
    enter([&] {
        Call call(Op::send);
        call.message = message;
        call.draftID = replacingDraft;
        return call;
    }());
}

void ScriptedMailProvider::saveDraft(const OutgoingMessage& message,
                                     const std::optional<std::string>& replacing) {
    enter([&] {
        Call call(Op::saveDraft);
        call.message = message;
        call.draftID = replacing;
        return call;
    }());
}

std::int64_t ScriptedMailProvider::inboxUnreadCount() {
    enter([&] {
        Call call(Op::inboxUnreadCount);
        return call;
    }());
    std::lock_guard lock(mutex_);
    auto found = counts_.find("system:inbox");
    // The inbox count is stored under "system:inbox"; when absent the answer is 0.
    return found == counts_.end() ? 0 : found->second;
}

std::map<std::string, std::int64_t>
ScriptedMailProvider::sidebarCounts(const std::vector<MailLabel>& labels) {
    // The requested label ids are recorded, but the answer ignores them: it holds every stored
    // count above zero, and zero or negative counts are left out.
    Call call(Op::sidebarCounts);
    for (const auto& label : labels) {
        call.ids.push_back(label.id);
    }
    enter(std::move(call));
    std::lock_guard lock(mutex_);
    std::map<std::string, std::int64_t> out;
    for (const auto& [key, value] : counts_) {
        if (value > 0) {
            out[key] = value;
        }
    }
    return out;
}

void ScriptedMailProvider::setCachedPage(std::optional<MessagePage> page) {
    std::lock_guard lock(mutex_);
    cachedPage_ = std::move(page);
}

std::size_t ScriptedMailProvider::cachedPageCalls() const {
    std::lock_guard lock(mutex_);
    return cachedPageCalls_;
}

std::optional<MessagePage> ScriptedMailProvider::cachedPage(const MailboxRef&,
                                                            const std::optional<std::string>&,
                                                            std::int64_t, std::int64_t) {
    // cachedPage does not go through enter, so it records no Call and plays no step or gate; it is
    // counted separately in cachedPageCalls_.
    std::lock_guard lock(mutex_);
    ++cachedPageCalls_;
    return cachedPage_;
}

bool ScriptedMailProvider::labelsAreTags() const {
    std::lock_guard lock(mutex_);
    return labelsAreTags_;
}

MailLabel ScriptedMailProvider::createLabel(const std::string& path) {
    enter([&] {
        Call call(Op::createLabel);
        call.text = path;
        return call;
    }());
    std::lock_guard lock(mutex_);
    // The new label is built from the path in both fields and appended even when an equal label is
    // already stored.
    MailLabel label{path, path};
    labels_.push_back(label);
    return label;
}

MailLabel ScriptedMailProvider::renameLabel(const MailLabel& label, const std::string& newPath) {
    enter([&] {
        Call call(Op::renameLabel);
        call.label = label;
        call.text = newPath;
        return call;
    }());
    std::lock_guard lock(mutex_);
    // The id is kept and every stored label with that id is replaced; the renamed label is
    // returned even when none matched.
    MailLabel renamed{label.id, newPath};
    for (auto& stored : labels_) {
        if (stored.id == label.id) {
            stored = renamed;
        }
    }
    return renamed;
}

void ScriptedMailProvider::deleteLabel(const MailLabel& label) {
    enter([&] {
        Call call(Op::deleteLabel);
        call.label = label;
        return call;
    }());
    std::lock_guard lock(mutex_);
    // std::erase removes every stored label equal to the given one by MailLabel's equality.
    std::erase(labels_, label);
}

void ScriptedMailProvider::setLabel(const MailLabel& label, bool applied,
                                    const std::vector<std::string>& ids) {
    enter([&] {
        Call call(Op::setLabel);
        call.flag = applied;
        call.ids = ids;
        call.label = label;
        return call;
    }());
    // labelsAreTags() takes mutex_ itself, so it is called here without holding it; when labels
    // are not tags, the call is handed on to the base class version after it has been recorded.
    if (!labelsAreTags()) {
        MailProvider::setLabel(label, applied, ids);
    }
}

} // namespace qp::test
