#pragma once

// A MailProvider for tests that decides when each call returns and what it
// answers, so a test can put answers in any order it likes.
//
// How a call runs (on whatever thread calls it, usually the app's core pool):
//   1. it is recorded (calls(), callCount());
//   2. it takes the next step scripted for its operation, if any: a step may
//      hold the call at a Gate until the test opens it, throw an error, or
//      (listMessages) answer a given page;
//   3. otherwise it answers from the provider's "server state": the messages
//      of each mailbox, the labels, the counts, the raw messages.
//
// Typical use from a Qt test:
//   auto gate = provider->holdNext(Op::listMessages);   // next listing waits
//   model.reload();                                      // starts it
//   waitUntil([&] { return gate->reached(); });        // it is waiting
//   gate->open();                                        // let it finish
//
// Message actions (setRead, archive, ...) are only recorded; they do not
// change the server state. Everything here is thread-safe. The destructor and
// openAllGates() release every held call, so a test never leaves a pool
// thread blocked.

#include "provider/MailProvider.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qp::test {

// Where a held call waits until the test opens it. Opens once, for good.
class Gate {
public:
    void open();
    bool isOpen() const;
    // A call has arrived at the gate (it may already have passed it).
    bool reached() const;
    // Called by the held call: marks the gate reached and blocks until open.
    void wait();

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    bool reached_ = false;
};

class ScriptedMailProvider : public MailProvider {
public:
    enum class Op {
        listMessages,
        lastPageOffset,
        listLabels,
        rawMessage,
        setRead,
        setStarred,
        archive,
        trash,
        moveToInbox,
        markSpam,
        moveToLabel,
        send,
        saveDraft,
        inboxUnreadCount,
        sidebarCounts,
        createLabel,
        renameLabel,
        deleteLabel,
        setLabel,
    };

    // One recorded call with its arguments (fields that do not apply stay empty).
    struct Call {
        explicit Call(Op op) : op(op) {}
        Op op;
        std::optional<MailboxRef> mailbox;
        std::optional<std::string> query;
        std::int64_t offset = 0;
        std::int64_t limit = 0;
        bool flag = false; // refresh, read, starred, applied
        std::vector<std::string> ids;
        std::optional<MailLabel> label;
        std::string text; // a message id, a label path
        std::optional<OutgoingMessage> message;
        std::optional<std::string> draftID;
    };

    // What the next unscripted call of an operation does.
    struct Step {
        bool hold = false;               // wait at a gate (returned by script())
        std::exception_ptr error;        // then throw this
        std::optional<MessagePage> page; // listMessages: answer this page
    };

    explicit ScriptedMailProvider(Account account);
    ~ScriptedMailProvider() override;

    // --- Scripting ------------------------------------------------------------
    // Appends a step for `op`; returns the step's gate when it holds, else null.
    std::shared_ptr<Gate> script(Op op, Step step);
    std::shared_ptr<Gate> holdNext(Op op) {
        Step step;
        step.hold = true;
        return script(op, std::move(step));
    }
    void failNext(Op op, std::exception_ptr error) {
        Step step;
        step.error = std::move(error);
        script(op, std::move(step));
    }
    template <typename E> void failNext(Op op, E error) {
        failNext(op, std::make_exception_ptr(std::move(error)));
    }
    // Opens every gate handed out so far and every one handed out later.
    void openAllGates();

    // --- Server state -----------------------------------------------------------
    // The mailbox's messages, newest first. listMessages pages through them
    // (a query keeps the messages whose subject contains it) and reports the
    // count as total unless reportTotal(false).
    void setMessages(const MailboxRef& mailbox, std::vector<MessageSummary> messages);
    void reportTotal(bool report);
    void setLabels(std::vector<MailLabel> labels);
    // sidebarCounts answers these (zero values left out); inboxUnreadCount
    // answers "system:inbox".
    void setCounts(std::map<std::string, std::int64_t> counts);
    void setRawMessage(const std::string& id, std::string source);
    void setLabelsAreTags(bool tags);
    // Like a service over one connection: callers queue their calls.
    void setOneCallAtATime(bool one) { oneCallAtATime_ = one; }
    // What cachedPage answers (at once, never held), whatever it is asked.
    void setCachedPage(std::optional<MessagePage> page);
    std::size_t cachedPageCalls() const;

    // --- Observation ------------------------------------------------------------
    std::vector<Call> calls() const;
    std::size_t callCount(Op op) const;
    // The most recent call of `op`, if any.
    std::optional<Call> lastCall(Op op) const;
    // How many times a refused sign-in was allowed to be tried again.
    std::size_t signInsAllowed() const { return signInsAllowed_; }

    // A summary with the given id and subject for `account`, dated `ageSeconds`
    // before a fixed moment.
    static MessageSummary summary(const UUID& account, const std::string& id,
                                  const std::string& subject = {}, double ageSeconds = 0);

    // --- MailProvider -------------------------------------------------------------
    const Account& account() const override { return account_; }
    bool servesOneCallAtATime() const override { return oneCallAtATime_; }
    MessagePage listMessages(const MailboxRef& in, const std::optional<std::string>& query,
                             std::int64_t offset, std::int64_t limit, bool refresh) override;
    std::int64_t lastPageOffset(const MailboxRef& in, const std::optional<std::string>& query,
                                std::int64_t limit) override;
    std::optional<MessagePage> cachedPage(const MailboxRef& in,
                                          const std::optional<std::string>& query,
                                          std::int64_t offset, std::int64_t limit) override;
    std::vector<MailLabel> listLabels() override;
    std::string rawMessage(const std::string& id) override;
    void setRead(bool read, const std::vector<std::string>& ids) override;
    void setStarred(bool starred, const std::vector<std::string>& ids) override;
    void archive(const std::vector<std::string>& ids) override;
    void trash(const std::vector<std::string>& ids) override;
    void moveToInbox(const std::vector<std::string>& ids) override;
    void markSpam(const std::vector<std::string>& ids) override;
    void moveToLabel(const std::vector<std::string>& ids, const MailLabel& label) override;
    void send(const OutgoingMessage& message,
              const std::optional<std::string>& replacingDraft) override;
    void saveDraft(const OutgoingMessage& message,
                   const std::optional<std::string>& replacing) override;
    std::int64_t inboxUnreadCount() override;
    std::map<std::string, std::int64_t>
    sidebarCounts(const std::vector<MailLabel>& labels) override;
    bool labelsAreTags() const override;
    MailLabel createLabel(const std::string& path) override;
    MailLabel renameLabel(const MailLabel& label, const std::string& newPath) override;
    void deleteLabel(const MailLabel& label) override;
    void setLabel(const MailLabel& label, bool applied,
                  const std::vector<std::string>& ids) override;
    void allowSignInAgain() override { ++signInsAllowed_; }

private:
    // Records the call, then runs its step: waits at its gate, throws its
    // error. Returns the step (for a scripted page).
    Step enter(Call call);
    std::vector<MessageSummary> matching(const MailboxRef& in,
                                         const std::optional<std::string>& query) const;

    const Account account_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::atomic<std::size_t> signInsAllowed_ = 0;
    std::map<Op, std::vector<std::pair<Step, std::shared_ptr<Gate>>>> steps_;
    std::vector<std::shared_ptr<Gate>> gates_;
    bool gatesOpen_ = false;
    std::map<std::string, std::vector<MessageSummary>> mailboxes_;
    bool reportTotal_ = true;
    std::vector<MailLabel> labels_;
    std::map<std::string, std::int64_t> counts_;
    std::map<std::string, std::string> raw_;
    bool labelsAreTags_ = false;
    std::optional<MessagePage> cachedPage_;
    std::size_t cachedPageCalls_ = 0;
    std::atomic<bool> oneCallAtATime_ = false;
};

} // namespace qp::test
