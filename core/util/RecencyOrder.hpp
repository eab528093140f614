#pragma once

#include <cstddef>
#include <iterator>
#include <list>
#include <map>

namespace qp {

// The keys of a store kept in memory, from the most to the least recently
// used, so that a store bounded to a number of entries lets go of the ones
// least likely to be asked for again.
template <typename Key> class RecencyOrder {
public:
    // key becomes the most recently used.
    void use(const Key& key) {
        if (const auto found = places_.find(key); found != places_.end()) {
            order_.splice(order_.begin(), order_, found->second);
            return;
        }
        order_.push_front(key);
        places_.emplace(key, order_.begin());
    }

    void clear() {
        order_.clear();
        places_.clear();
    }

    std::size_t size() const { return order_.size(); }

    // Bounds store (a map by Key) to its `keep` most recently used entries:
    // keys it no longer holds are forgotten first, then the least recently
    // used entries beyond `keep` leave both. Entries never used stay.
    template <typename Store> void bound(Store& store, std::size_t keep) {
        for (auto it = order_.begin(); it != order_.end();) {
            if (store.contains(*it)) {
                ++it;
            } else {
                places_.erase(*it);
                it = order_.erase(it);
            }
        }
        while (order_.size() > keep) {
            const Key& oldest = order_.back();
            store.erase(oldest);
            places_.erase(oldest);
            order_.pop_back();
        }
    }

private:
    std::list<Key> order_;
    std::map<Key, typename std::list<Key>::iterator> places_;
};

} // namespace qp
