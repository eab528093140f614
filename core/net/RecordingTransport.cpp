/*
 * Wraps a transport to record every write and count round trips under one mutex. Each call is then
 * forwarded outside the lock, so a blocked read never holds it. wrap applies this to each
 * connection a factory opens.
 */
#include "net/RecordingTransport.hpp"

namespace qp {

void RecordingTransport::write(std::string_view bytes) {
    {
        const std::lock_guard hold(lock_);
        writes_.emplace_back(bytes);
        wroteSinceRead_ = true;
    }
    inner_->write(bytes);
}

std::string RecordingTransport::read() {
    {
        const std::lock_guard hold(lock_);
        if (wroteSinceRead_) {
            // Writes and reads in a row count once: write, write, read, read gives one round trip.
            ++roundTrips_;
            wroteSinceRead_ = false;
        }
    }
    return inner_->read();
}

std::uint64_t RecordingTransport::roundTrips() const {
    const std::lock_guard hold(lock_);
    return roundTrips_;
}

std::vector<std::string> RecordingTransport::writes() const {
    const std::lock_guard hold(lock_);
    return writes_;
}

MailTransportFactory
RecordingTransport::wrap(MailTransportFactory factory,
                         std::function<void(const std::shared_ptr<RecordingTransport>&)> opened) {
    return [factory = std::move(factory), opened = std::move(opened)](
               const std::string& host, int port, bool tls) -> std::shared_ptr<MailTransport> {
        // The callback sees the connection before any caller can use it.
        auto recording = std::make_shared<RecordingTransport>(factory(host, port, tls));
        if (opened) {
            opened(recording);
        }
        return recording;
    };
}

} // namespace qp
