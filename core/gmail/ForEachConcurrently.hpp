#pragma once

#include "gmail/Cancellation.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <vector>

namespace qp {

// Runs job(item) for every item, at most `bound` at a time, on threads of its
// own (so a job that fans out again never waits for a pool it occupies).
// Jobs start in item order; the results come back in item order. The first
// job that throws stops the fan-out: no further job starts, the running ones
// see their cancellation token stopped and are awaited, and the error is
// thrown. A stop of the caller's own token reaches the jobs too.
template <typename Item, typename Job>
auto forEachConcurrently(const std::vector<Item>& items, int bound, Job job)
    -> std::vector<std::invoke_result_t<Job&, const Item&>> {
    using Result = std::invoke_result_t<Job&, const Item&>;
    std::vector<Result> results;
    if (items.empty() || bound < 1) {
        return results;
    }
    std::vector<std::optional<Result>> slots(items.size());
    std::stop_source stop;
    const std::stop_callback forward(cancellation::current(), [&stop] { stop.request_stop(); });
    std::mutex lock;
    std::size_t next = 0;
    std::exception_ptr failure;

    auto worker = [&] {
        const cancellation::Scope scope(stop.get_token());
        for (;;) {
            std::size_t index = 0;
            {
                std::lock_guard guard(lock);
                if (failure || stop.stop_requested() || next >= items.size()) {
                    return;
                }
                index = next++;
            }
            try {
                Result result = job(items[index]);
                std::lock_guard guard(lock);
                slots[index].emplace(std::move(result));
            } catch (...) {
                std::lock_guard guard(lock);
                if (!failure) {
                    failure = std::current_exception();
                }
                stop.request_stop();
                return;
            }
        }
    };

    const std::size_t width = std::min(items.size(), static_cast<std::size_t>(bound));
    {
        std::vector<std::jthread> threads;
        threads.reserve(width);
        for (std::size_t i = 0; i < width; ++i) {
            threads.emplace_back(worker);
        }
    } // joins
    if (failure) {
        std::rethrow_exception(failure);
    }
    // The caller was cancelled before every job ran.
    cancellation::throwIfCancelled();
    results.reserve(items.size());
    for (auto& slot : slots) {
        if (slot) {
            results.push_back(std::move(*slot));
        }
    }
    return results;
}

} // namespace qp
