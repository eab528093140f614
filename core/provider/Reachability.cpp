/*
 * Classifies a failure by rethrowing the stored exception and catching it by type. An
 * UncertainOutcome is unwrapped, recursively, to its cause. A MailError is judged by fragments of
 * the transport's protocol-error detail texts.
 */
#include "provider/Reachability.hpp"

#include "model/MailError.hpp"
#include "net/NetworkError.hpp"
#include "provider/UncertainOutcome.hpp"

#include <string>

namespace qp {

bool connectionLost(const MailError& failure) {
    // Only the detail is searched, so "The server is answering too slowly." does not count as a
    // lost connection.
    return failure.kind() == MailError::Kind::protocolError &&
           (failure.detail().find("closed the connection") != std::string::npos ||
            failure.detail().find("stopped responding") != std::string::npos);
}

bool serverUnreachable(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const NetworkError&) {
        return true;
    } catch (const UncertainOutcome& uncertain) {
        return serverUnreachable(uncertain.cause());
    } catch (const MailError& failure) {
        return connectionLost(failure);
    } catch (...) {
        // Any other exception, including one not derived from std::exception, is not counted as
        // unreachable.
        return false;
    }
}

bool serverSilent(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const NetworkTimeout&) {
        return true;
    } catch (const UncertainOutcome& uncertain) {
        return serverSilent(uncertain.cause());
    } catch (const MailError& failure) {
        return failure.kind() == MailError::Kind::protocolError &&
               failure.detail().find("stopped responding") != std::string::npos;
    } catch (...) {
        // Any other exception is not counted as silence.
        return false;
    }
}

} // namespace qp
