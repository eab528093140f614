#pragma once

#include "html/LinkRecord.hpp"

namespace qp {

// What a click on a message's link does.
enum class LinkDecision {
    compose, // a mailto link: a new message to its address
    open,    // opened at once (only http and https ever reach the browser)
    ask,     // the deceptive-link alert asks first
};

// mailto always composes; with warnings on, a link with any warning other
// than plain http asks; everything else opens.
LinkDecision decideLink(const LinkRecord& link, bool warnSuspiciousLinks);

} // namespace qp
