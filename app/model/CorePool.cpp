#include "app/model/CorePool.hpp"

#include <deque>
#include <map>
#include <mutex>

namespace qp {

namespace {

// Enough for several accounts' refreshes side by side; work that goes one
// call at a time per account holds at most one of them per account.
constexpr int kCorePoolThreads = 8;

// The jobs of each key that wait for the one running. A key is present while
// one of its jobs runs or is about to.
struct Queues {
    std::mutex lock;
    std::map<std::string, std::deque<std::function<void()>>> waiting;
    // Set at exit: nothing more starts.
    bool closed = false;
};

Queues& queues() {
    static auto* made = new Queues;
    return *made;
}

void runInOrder(const std::string& key, std::function<void()> job) {
    job();
    job = nullptr;
    std::function<void()> next;
    {
        auto& all = queues();
        const std::lock_guard hold(all.lock);
        const auto found = all.waiting.find(key);
        if (found->second.empty() || all.closed) {
            all.waiting.erase(found);
            return;
        }
        next = std::move(found->second.front());
        found->second.pop_front();
    }
    // Back through the pool's own queue, so one busy key does not keep a
    // thread from the work that waited before its next job.
    corePool().start([key, next = std::move(next)]() mutable { runInOrder(key, std::move(next)); });
}

} // namespace

QThreadPool& corePool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(kCorePoolThreads);
        return p;
    }();
    return *pool;
}

bool shutDownCorePool(std::chrono::milliseconds wait) {
    auto& all = queues();
    std::map<std::string, std::deque<std::function<void()>>> dropped;
    {
        const std::lock_guard hold(all.lock);
        all.closed = true;
        // The keys stay while their running job ends; only the waiting go.
        for (auto& [key, jobs] : all.waiting) {
            dropped[key].swap(jobs);
        }
    }
    // Destroyed outside the lock: a job's captures may hold anything.
    dropped.clear();
    corePool().clear();
    return corePool().waitForDone(static_cast<int>(wait.count()));
}

namespace detail {

void startInOrder(const std::string& key, std::function<void()> job) {
    auto& all = queues();
    {
        const std::lock_guard hold(all.lock);
        if (all.closed) {
            return;
        }
    }
    if (key.empty()) {
        corePool().start(std::move(job));
        return;
    }
    {
        const std::lock_guard hold(all.lock);
        const auto [slot, first] = all.waiting.try_emplace(key);
        if (!first) {
            slot->second.push_back(std::move(job));
            return;
        }
    }
    corePool().start([key, job = std::move(job)]() mutable { runInOrder(key, std::move(job)); });
}

} // namespace detail

} // namespace qp
