#include "app/model/BadgeSink.hpp"

namespace qp {

std::optional<std::string> badgeText(std::int64_t total) {
    if (total <= 0) {
        return std::nullopt;
    }
    if (total >= 10000) {
        return "9999+";
    }
    return std::to_string(total);
}

} // namespace qp
