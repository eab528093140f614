/*
 * Chooses what a click on a message link does: a mailto link always composes, and otherwise the
 * link asks first only when warnings are on and LinkCleaner reports a serious warning for it.
 */
#include "app/reader/LinkDecision.hpp"

#include "html/LinkCleaner.hpp"

#include <algorithm>

namespace qp {

LinkDecision decideLink(const LinkRecord& link, bool warnSuspiciousLinks) {
    if (link.url.scheme() == "mailto") {
        return LinkDecision::compose;
    }
    if (!warnSuspiciousLinks) {
        return LinkDecision::open;
    }
    const auto warnings = LinkCleaner::warnings(link);
    const bool serious = std::any_of(warnings.begin(), warnings.end(),
                                     [](const LinkCleaner::Warning& w) { return w.isSerious(); });
    return serious ? LinkDecision::ask : LinkDecision::open;
}

} // namespace qp
