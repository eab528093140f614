#pragma once

#include <csignal>
#include <sys/resource.h>

namespace qp::test {

// Files this process writes may not grow past 4 KiB while it lives (the
// signal is ignored): a Sent copy finds no room, its small index does, as on
// a disk that is all but full.
class SmallFileLimit {
public:
    SmallFileLimit() {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = previous_;
        small.rlim_cur = 4096;
        set_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~SmallFileLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    SmallFileLimit(const SmallFileLimit&) = delete;
    SmallFileLimit& operator=(const SmallFileLimit&) = delete;
    bool set() const { return set_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool set_ = false;
};

} // namespace qp::test
