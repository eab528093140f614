#pragma once

#include <map>
#include <mutex>
#include <string>

namespace qp {

// User-label id to full label name, for every user label of the account;
// replaced as a whole by each successful label listing. Thread-safe.
class GmailLabelNames {
public:
    std::map<std::string, std::string> names() const {
        std::lock_guard guard(lock_);
        return names_;
    }
    void replace(std::map<std::string, std::string> names) {
        std::lock_guard guard(lock_);
        names_ = std::move(names);
    }

private:
    mutable std::mutex lock_;
    std::map<std::string, std::string> names_;
};

} // namespace qp
