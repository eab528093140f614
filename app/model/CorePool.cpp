#include "app/model/CorePool.hpp"

#include "model/MailError.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace qp {

namespace {

// Local work is short and never waits on a server: a few threads do.
constexpr int kCoreThreads = 4;
// A thread blocked on a server costs little; every account can wait on its
// server at once (one thread each when its calls go one at a time) and
// still leave room for the calls of services that take several.
constexpr int kAccountThreads = 64;

using detail::QueuedJob;

// The jobs of each key that wait for the one running. A key is present while
// one of its jobs runs or is about to.
struct Queues {
    std::mutex lock;
    std::map<std::string, std::deque<QueuedJob>> waiting;
    // Set at exit: nothing more starts.
    bool closed = false;
};

Queues& queues() {
    static auto* made = new Queues;
    return *made;
}

bool wanted(const QueuedJob& job) {
    return !job.place.stillWanted || job.place.stillWanted();
}

// Under the lock: takes every waiting job that is no longer wanted out of its
// queue (whatever its key: leaving one account's mailbox for another's makes
// the first one's listing pointless).
void sweep(Queues& all, std::vector<QueuedJob>& dropped) {
    for (auto& [key, jobs] : all.waiting) {
        for (auto job = jobs.begin(); job != jobs.end();) {
            if (wanted(*job)) {
                ++job;
            } else {
                dropped.push_back(std::move(*job));
                job = jobs.erase(job);
            }
        }
    }
}

// Under the lock: puts the job into its key's waiting line.
void enqueue(std::deque<QueuedJob>& jobs, QueuedJob job, std::vector<QueuedJob>& dropped) {
    if (!job.place.kind.empty()) {
        for (auto older = jobs.begin(); older != jobs.end();) {
            if (older->place.kind == job.place.kind) {
                dropped.push_back(std::move(*older));
                older = jobs.erase(older);
            } else {
                ++older;
            }
        }
    }
    auto at = jobs.end();
    if (job.place.urgent) {
        // Ahead of reads that yield, never ahead of a change or of what the
        // user asked for earlier.
        while (at != jobs.begin() && std::prev(at)->place.yields && !std::prev(at)->place.urgent) {
            --at;
        }
    }
    jobs.insert(at, std::move(job));
}

// Outside the lock. The awaiters learn it on the GUI thread; what the calls
// captured is released on a pool thread, as for a call that ran.
void dropAll(std::vector<QueuedJob>& dropped) {
    for (auto& job : dropped) {
        accountPool().start([job = std::move(job)]() mutable {
            job.run = nullptr;
            job.drop();
        });
    }
    dropped.clear();
}

void runInOrder(const std::string& key, QueuedJob job);

// The key's job that ran has ended: the next one still wanted starts.
void startNext(const std::string& key) {
    std::vector<QueuedJob> dropped;
    std::optional<QueuedJob> next;
    {
        auto& all = queues();
        const std::lock_guard hold(all.lock);
        sweep(all, dropped);
        const auto found = all.waiting.find(key);
        if (found->second.empty() || all.closed) {
            all.waiting.erase(found);
        } else {
            next = std::move(found->second.front());
            found->second.pop_front();
        }
    }
    dropAll(dropped);
    if (next) {
        // Back through the pool's own queue, so one busy key does not keep a
        // thread from the work that waited before its next job.
        accountPool().start(
            [key, job = std::move(*next)]() mutable { runInOrder(key, std::move(job)); });
    }
}

void runInOrder(const std::string& key, QueuedJob job) {
    // Still wanted when it was taken from the queue; it may not be now.
    if (wanted(job)) {
        job.run();
    } else {
        job.run = nullptr;
        job.drop();
    }
    job = QueuedJob{};
    startNext(key);
}

} // namespace

QThreadPool& corePool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(kCoreThreads);
        return p;
    }();
    return *pool;
}

QThreadPool& accountPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(kAccountThreads);
        return p;
    }();
    return *pool;
}

bool shutDownCorePool(std::chrono::milliseconds wait) {
    auto& all = queues();
    std::map<std::string, std::deque<QueuedJob>> dropped;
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
    accountPool().clear();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const auto left = [&deadline] {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(rest.count(), 0));
    };
    const bool localDone = corePool().waitForDone(left());
    const bool accountsDone = accountPool().waitForDone(left());
    return localDone && accountsDone;
}

namespace detail {

std::exception_ptr droppedCall() {
    return std::make_exception_ptr(MailError::cancelled());
}

void startInOrder(const std::string& key, QueuedJob job) {
    auto& all = queues();
    {
        const std::lock_guard hold(all.lock);
        if (all.closed) {
            return;
        }
    }
    if (key.empty()) {
        accountPool().start([job = std::move(job)]() mutable {
            if (wanted(job)) {
                job.run();
            } else {
                job.run = nullptr;
                job.drop();
            }
        });
        return;
    }
    std::vector<QueuedJob> dropped;
    bool startNow = false;
    {
        const std::lock_guard hold(all.lock);
        sweep(all, dropped);
        const auto [slot, first] = all.waiting.try_emplace(key);
        startNow = first;
        if (!first) {
            enqueue(slot->second, std::move(job), dropped);
        }
    }
    dropAll(dropped);
    if (startNow) {
        accountPool().start(
            [key, job = std::move(job)]() mutable { runInOrder(key, std::move(job)); });
    }
}

} // namespace detail

} // namespace qp
