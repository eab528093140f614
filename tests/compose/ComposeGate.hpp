#pragma once

// Model operations for compose windows that tests hold, fail or let through:
// each call is recorded with its draft and HTML; a held call waits until the
// test opens it.

#include "app/compose/ComposeActions.hpp"
#include "model/MailError.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace qp::test {

class ComposeGate {
public:
    struct Call {
        ComposeDraft draft;
        std::optional<std::string> html;
    };

    // The next calls wait for open().
    void hold() { held_ = true; }
    void open() {
        held_ = false;
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto handle : waiting) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }
    // The next calls fail with `text` (none: they succeed).
    void failWith(std::optional<std::string> text) { failure_ = std::move(text); }

    const std::vector<Call>& calls() const { return calls_; }
    bool waiting() const { return !waiting_.empty(); }

    ComposeActions::Operation operation() {
        return [this](ComposeDraft draft, std::optional<std::string> html) -> QCoro::Task<> {
            calls_.push_back({draft, html});
            if (held_) {
                co_await Wait{this};
            }
            if (failure_) {
                throw MailError::unsupported(*failure_);
            }
        };
    }

private:
    struct Wait {
        ComposeGate* gate;
        bool await_ready() const noexcept { return !gate->held_; }
        void await_suspend(std::coroutine_handle<> handle) { gate->waiting_.push_back(handle); }
        void await_resume() const noexcept {}
    };
    bool held_ = false;
    std::optional<std::string> failure_;
    std::vector<Call> calls_;
    std::vector<std::coroutine_handle<>> waiting_;
};

} // namespace qp::test
