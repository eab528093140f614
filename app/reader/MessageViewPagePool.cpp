#include "app/reader/MessageViewPagePool.hpp"

#include "app/reader/MessageViewPage.hpp"

#include <QCoreApplication>

namespace qp::MessageViewPagePool {

namespace {

std::unique_ptr<MessageViewPage>& waiting() {
    static std::unique_ptr<MessageViewPage> page;
    return page;
}

void deleteWaiting() {
    waiting().reset();
}

} // namespace

std::unique_ptr<MessageViewPage> take() {
    if (waiting()) {
        return std::move(waiting());
    }
    static bool cleanupAdded = false;
    auto page = std::make_unique<MessageViewPage>();
    if (!cleanupAdded) {
        // Post routines run last-added first: added after the web engine's own
        // (which its first page sets up), this runs while the engine is up.
        qAddPostRoutine(deleteWaiting);
        cleanupAdded = true;
    }
    return page;
}

void give(std::unique_ptr<MessageViewPage> page) {
    if (!page || waiting()) {
        return; // deleted here
    }
    page->reset();
    waiting() = std::move(page);
}

} // namespace qp::MessageViewPagePool
