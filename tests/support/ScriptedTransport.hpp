#pragma once

#include "net/MailTransport.hpp"

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qp::test {

// A MailTransport that plays a script: each read hands out the next queued
// chunk (or throws the next queued error); writes, TLS switches and closes are
// recorded. When the queue runs dry a read fails as a closed connection would.
class ScriptedTransport : public MailTransport {
public:
    // Queues bytes for one read.
    ScriptedTransport& push(std::string chunk);
    // Queues an error for one read.
    ScriptedTransport& pushError(std::exception_ptr error);
    template <class Error> ScriptedTransport& pushError(Error error) {
        return pushError(std::make_exception_ptr(std::move(error)));
    }

    // Runs after every write with the bytes written; may push() the answer.
    std::function<void(ScriptedTransport&, std::string_view)> onWrite;

    void write(std::string_view bytes) override;
    std::string read() override;
    void startTLS() override;
    void close() noexcept override;

    // Every write, in order, and all of them joined.
    const std::vector<std::string>& writes() const { return writes_; }
    std::string written() const;
    // "write", "read", "starttls" and "close", in the order they happened.
    const std::vector<std::string>& events() const { return events_; }
    int reads() const { return reads_; }
    bool closed() const { return closed_; }
    bool tlsStarted() const { return tlsStarted_; }
    // Chunks and errors still queued.
    std::size_t pending() const { return queue_.size() - next_; }

private:
    std::vector<std::variant<std::string, std::exception_ptr>> queue_;
    std::size_t next_ = 0;
    std::vector<std::string> writes_;
    std::vector<std::string> events_;
    int reads_ = 0;
    bool closed_ = false;
    bool tlsStarted_ = false;
};

} // namespace qp::test
