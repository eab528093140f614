#pragma once

// The model fixture with one IMAP account whose inbox holds `count` messages,
// loaded and shown.

#include "app_model/ModelFixture.hpp"

namespace qp::test {

class ActionsFixture : public ModelFixture {
protected:
    void startWithInbox(int count) {
        account = addAccount(ProviderKind::imap);
        scripted(account).setMessages(inboxRef(), inbox(account, count));
        scripted(account).setMessages(sentRef, inbox(account, 2, "s"));
        start();
        await(model->reload());
    }

    ScriptedMailProvider& server() { return scripted(account); }

    // Runs a model coroutine to its end and returns what it threw, if anything.
    // (Waiting on a task that throws does not return here, so the throw is
    // caught inside a coroutine of our own.)
    std::exception_ptr failureOf(QCoro::Task<> task) {
        std::exception_ptr failure;
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await task;
            } catch (...) {
                failure = std::current_exception();
            }
        };
        QCoro::waitFor(run());
        return failure;
    }

    // The same for a coroutine with a result.
    template <typename T>
    std::pair<std::optional<T>, std::exception_ptr> attempt(QCoro::Task<T> task) {
        std::pair<std::optional<T>, std::exception_ptr> outcome;
        auto run = [&]() -> QCoro::Task<> {
            try {
                auto value = co_await task;
                outcome.first.emplace(std::move(value));
            } catch (...) {
                outcome.second = std::current_exception();
            }
        };
        QCoro::waitFor(run());
        return outcome;
    }

    // The text of a MailError, else empty.
    static std::string mailErrorText(const std::exception_ptr& failure) {
        try {
            if (failure) {
                std::rethrow_exception(failure);
            }
        } catch (const MailError& error) {
            return error.what();
        } catch (...) {
        }
        return {};
    }

    // The rows on screen with these ids, in list order.
    std::vector<MessageSummary> rows(const std::set<std::string>& ids) {
        std::vector<MessageSummary> out;
        for (const auto& row : model->messages()) {
            if (ids.contains(row.id)) {
                out.push_back(row);
            }
        }
        return out;
    }

    const MessageSummary& row(const std::string& id) {
        for (const auto& message : model->messages()) {
            if (message.id == id) {
                return message;
            }
        }
        throw std::out_of_range("no row " + id);
    }

    // A step that fails at its gate once the test opens it.
    std::shared_ptr<Gate> holdThenFail(Op op, const std::string& text = "refused") {
        ScriptedMailProvider::Step step;
        step.hold = true;
        step.error = std::make_exception_ptr(MailError::protocolError(text));
        return server().script(op, std::move(step));
    }

    Account account;
    const MailboxRef sentRef = MailboxRef::system(Mailbox::sent);
};

} // namespace qp::test
