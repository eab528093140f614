#include "app/model/CorePool.hpp"

namespace qp {

namespace {

// Enough for several accounts' refreshes side by side; each provider orders
// its own server work.
constexpr int kCorePoolThreads = 8;

} // namespace

QThreadPool& corePool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(kCorePoolThreads);
        return p;
    }();
    return *pool;
}

} // namespace qp
