#pragma once

#include "model/EmailAddress.hpp"

#include <ostream>

namespace qp {

// Readable failure messages for address comparisons.
inline void PrintTo(const EmailAddress& address, std::ostream* out) {
    *out << "{name=" << (address.name ? "\"" + *address.name + "\"" : "none") << ", address=\""
         << address.address << "\"}";
}

} // namespace qp
