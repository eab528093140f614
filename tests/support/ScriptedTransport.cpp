/*
 * Plays a scripted conversation: reads hand out queued chunks or rethrow queued errors in the
 * order they were pushed, while writes, TLS starts and closes go into one event list, so a test
 * can check their order as well as the bytes sent.
 */
#include "support/ScriptedTransport.hpp"

#include "model/MailError.hpp"

namespace qp::test {

ScriptedTransport& ScriptedTransport::push(std::string chunk) {
    queue_.emplace_back(std::move(chunk));
    return *this;
}

ScriptedTransport& ScriptedTransport::pushError(std::exception_ptr error) {
    queue_.emplace_back(std::move(error));
    return *this;
}

void ScriptedTransport::write(std::string_view bytes) {
    events_.push_back("write");
    writes_.emplace_back(bytes);
    // Runs after the write is logged, so a reply it pushes is what the next read returns.
    if (onWrite) {
        onWrite(*this, bytes);
    }
}

std::string ScriptedTransport::read() {
    events_.push_back("read");
    ++reads_;
    if (next_ >= queue_.size()) {
        throw MailError::protocolError("The server closed the connection.");
    }
    // The cursor moves past the item whether it is a chunk or an error, so pending() drops by one
    // either way.
    auto item = std::move(queue_[next_++]);
    if (auto* error = std::get_if<std::exception_ptr>(&item)) {
        std::rethrow_exception(*error);
    }
    return std::get<std::string>(std::move(item));
}

void ScriptedTransport::startTLS() {
    events_.push_back("starttls");
    tlsStarted_ = true;
}

void ScriptedTransport::close() noexcept {
    events_.push_back("close");
    closed_ = true;
}

std::string ScriptedTransport::written() const {
    std::string all;
    for (const auto& piece : writes_) {
        all += piece;
    }
    return all;
}

} // namespace qp::test
