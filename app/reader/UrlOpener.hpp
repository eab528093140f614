#pragma once

#include "util/URL.hpp"

#include <memory>

namespace qp {

// Hands a URL to the desktop to open in the default browser. The reader opens
// links only through this, so tests can see what would have been opened.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const URL& url) = 0;

    // The desktop's (QDesktopServices).
    static std::shared_ptr<UrlOpener> desktop();
};

} // namespace qp
