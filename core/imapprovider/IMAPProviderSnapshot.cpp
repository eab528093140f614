// The summaries of listed messages, per server mailbox, and their encrypted
// snapshot in the account's cache.
#include "imapprovider/IMAPProvider.hpp"

namespace qp {

namespace {

constexpr std::string_view snapshotName = "imap";
constexpr std::string_view mailboxesName = "imap-mailboxes";

} // namespace

void IMAPProvider::loadBoxes() {
    // Every operation that touches the summaries waits for this first read:
    // a save before it would replace the stored snapshot with boxes that were
    // never read. A failed read is not tried again.
    std::call_once(boxesLoaded_, [&] {
        if (!cache_) {
            return;
        }
        const auto data = cache_->snapshot(snapshotName);
        if (!data) {
            return;
        }
        auto decoded = imapsnapshot::decode(*data);
        if (!decoded) {
            return;
        }
        const std::lock_guard hold(stateLock_);
        boxes_ = std::move(*decoded);
    });
}

void IMAPProvider::loadMailboxes() {
    std::call_once(mailboxesLoaded_, [&] {
        if (!cache_) {
            return;
        }
        const auto data = cache_->snapshot(mailboxesName);
        if (!data) {
            return;
        }
        auto decoded = imapsnapshot::decodeMailboxes(*data);
        const std::lock_guard hold(stateLock_);
        if (decoded && !storedMailboxes_) {
            storedMailboxes_ = std::move(*decoded);
        }
    });
}

void IMAPProvider::rememberMailboxes(const std::vector<ListedMailbox>& mailboxes) {
    {
        const std::lock_guard hold(stateLock_);
        if (storedMailboxes_ == mailboxes) {
            return;
        }
        storedMailboxes_ = mailboxes;
    }
    // Under the connection lease: the next LIST cannot overtake this write.
    if (cache_) {
        cache_->storeSnapshot(mailboxesName, imapsnapshot::encodeMailboxes(mailboxes));
    }
}

void IMAPProvider::saveBoxes() {
    if (!cache_) {
        return;
    }
    std::uint64_t sequence = 0;
    // Encoded under the hold, not from a copy: a copy of every summary at
    // every save (one per new page) cost as much memory again as the
    // summaries themselves, and left the process larger after each.
    std::vector<std::uint8_t> data;
    {
        const std::lock_guard hold(stateLock_);
        if (!boxesDirty_) {
            return;
        }
        boxesDirty_ = false;
        imapsnapshot::trim(boxes_);
        sequence = ++savesEncoded_;
        try {
            data = imapsnapshot::encode(boxes_);
        } catch (const std::exception&) {
            return; // lost silently; the next change saves again
        }
    }
    // Two saves may finish encoding in either order; the older one must not
    // land over the newer.
    const std::lock_guard hold(saveLock_);
    if (sequence < savesWritten_) {
        return;
    }
    cache_->storeSnapshot(snapshotName, data);
    savesWritten_ = sequence;
}

void IMAPProvider::forEachCached(const std::vector<std::string>& ids,
                                 const std::function<void(Box&, std::int64_t uid)>& visit) {
    const auto groups = groupByMailbox(ids);
    const std::lock_guard hold(stateLock_);
    for (const auto& [mailbox, uids] : groups) {
        const auto box = boxes_.find(mailbox);
        if (box == boxes_.end()) {
            continue;
        }
        for (const std::int64_t uid : uids) {
            visit(box->second, uid);
        }
    }
}

void IMAPProvider::updateCached(const std::vector<std::string>& ids,
                                const std::function<void(MessageSummary&)>& change) {
    forEachCached(ids, [&](Box& box, std::int64_t uid) {
        if (const auto found = box.messages.find(uid); found != box.messages.end()) {
            change(found->second);
            boxesDirty_ = true;
        }
    });
}

void IMAPProvider::removeCached(const std::vector<std::string>& ids) {
    forEachCached(ids, [&](Box& box, std::int64_t uid) {
        if (box.messages.erase(uid) > 0) {
            boxesDirty_ = true;
        }
    });
}

void IMAPProvider::dropFolder(const std::string& mailbox) {
    // Read first, so the save cannot replace the stored snapshot with boxes
    // that were never read.
    loadBoxes();
    forgetMailbox(mailbox);
    {
        const std::lock_guard hold(stateLock_);
        boxesDirty_ = true;
        listings_.clear();
    }
    saveBoxes();
}

void IMAPProvider::clearListings() {
    const std::lock_guard hold(stateLock_);
    listings_.clear();
}

} // namespace qp
