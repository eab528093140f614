#pragma once

#include <chrono>
#include <cstddef>

namespace qp {

// The end of every wait of one mail command: the command may take `grace`
// plus one second for every `bytesPerSecond` bytes it has moved, in either
// direction, since it began. An idle time-out alone lets a server send one
// byte a minute for ever; with this rule a trickle ends once the grace is
// spent, while a large APPEND or FETCH on a slow line keeps earning time as
// long as it averages the minimum rate. Time points are handed in, so the
// rule is checked without a clock.
class TransferPace {
public:
    using Clock = std::chrono::steady_clock;

    struct Rule {
        std::chrono::milliseconds grace;
        std::size_t bytesPerSecond;
    };

    explicit TransferPace(Rule rule) : rule_(rule) {}

    // A command begins: its time and bytes count from `now`.
    void begin(Clock::time_point now) {
        start_ = now;
        moved_ = 0;
    }
    void moved(std::size_t bytes) { moved_ += bytes; }

    // The latest moment the command may still be waiting.
    Clock::time_point deadline() const {
        const auto earned = std::chrono::milliseconds(
            static_cast<long long>(moved_ / rule_.bytesPerSecond * 1000 +
                                   moved_ % rule_.bytesPerSecond * 1000 / rule_.bytesPerSecond));
        return start_ + rule_.grace + earned;
    }

private:
    Rule rule_;
    Clock::time_point start_{};
    std::size_t moved_ = 0;
};

} // namespace qp
