#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qp {

// Where the unread badge of the application's launcher icon goes.
class BadgeSink {
public:
    virtual ~BadgeSink() = default;
    // The badge's text ("7", "9999+"), or none to remove it.
    virtual void setBadge(const std::optional<std::string>& text) = 0;
};

// The badge for an unread total: none for 0 (or less), the plain digits up
// to 9999, "9999+" above.
std::optional<std::string> badgeText(std::int64_t total);

} // namespace qp
