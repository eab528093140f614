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

// The peer accepted the request and then kept silent past the time-out:
// told apart from a refusal, since a silent server may still answer later.
class NetworkTimeout : public NetworkError {
public:
    using NetworkError::NetworkError;
};

} // namespace qp
