#pragma once

#include <exception>

namespace qp {

class MailError;

// The transport's two ways of losing a connection: end of stream or reset,
// and the idle time-out.
bool connectionLost(const MailError& failure);

// Whether a failure means the server could not be reached (no connection, a
// network error, a connection that was closed or went silent) rather than a
// server that answered and refused. An UncertainOutcome is judged by its
// cause.
bool serverUnreachable(const std::exception_ptr& error);

// Whether a failure means the server kept silent: the connection stayed open
// and nothing came back within the transport's idle time-out ("The server
// stopped responding.", or an HTTPS request's NetworkTimeout). A server that
// refused, closed the connection or answered is not silent. An
// UncertainOutcome is judged by its cause.
bool serverSilent(const std::exception_ptr& error);

} // namespace qp
