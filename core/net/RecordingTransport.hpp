#pragma once

#include "net/MailTransport.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qp {

// A MailTransport that hands everything to another one and keeps a record:
// the bytes written and the round trips (a read that follows a write: one
// exchange with the server). For benchmarks, probes and tests that must show
// what was, or was not, sent. Counters may be read from any thread.
class RecordingTransport final : public MailTransport {
public:
    explicit RecordingTransport(std::shared_ptr<MailTransport> inner) : inner_(std::move(inner)) {}

    void write(std::string_view bytes) override;
    std::string read() override;
    void startTLS() override { inner_->startTLS(); }
    void close() noexcept override { inner_->close(); }
    void beginCommand() override { inner_->beginCommand(); }

    std::uint64_t roundTrips() const;
    // Every write, in order.
    std::vector<std::string> writes() const;

    // A factory whose connections are recorded; each new one is handed to
    // `opened` before it is used.
    static MailTransportFactory
    wrap(MailTransportFactory factory,
         std::function<void(const std::shared_ptr<RecordingTransport>&)> opened);

private:
    const std::shared_ptr<MailTransport> inner_;
    mutable std::mutex lock_;
    std::vector<std::string> writes_;
    std::uint64_t roundTrips_ = 0;
    bool wroteSinceRead_ = false;
};

} // namespace qp
