/*
 * Builds an UncertainOutcome whose what() is the cause's text, read once at construction by
 * rethrowing the cause.
 */
#include "provider/UncertainOutcome.hpp"

#include <string>

namespace qp {

namespace {

std::string textOf(const std::exception_ptr& cause) {
    try {
        std::rethrow_exception(cause);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        // A cause not derived from std::exception still gives readable text.
        return "An unknown error occurred.";
    }
}

} // namespace

UncertainOutcome::UncertainOutcome(std::exception_ptr cause)
    : std::runtime_error(textOf(cause)), cause_(std::move(cause)) {}

} // namespace qp
