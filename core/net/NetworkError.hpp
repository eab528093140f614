#pragma once

#include <stdexcept>
#include <string>

namespace qp {

// A failure of the network itself (no connection, TLS refused, time-out), with
// the system's message. Such failures pass through the mail core unchanged.
class NetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace qp
