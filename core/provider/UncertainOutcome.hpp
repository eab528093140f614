#pragma once

#include <exception>
#include <stdexcept>

namespace qp {

// A change to messages that the server may or may not have made: the
// connection was lost after the command went out, or part of the change was
// done before the rest failed. What the server holds now is known only by
// asking it again. what() is the text of the failure that ended the change.
class UncertainOutcome : public std::runtime_error {
public:
    explicit UncertainOutcome(std::exception_ptr cause);

    // The failure itself (never null).
    const std::exception_ptr& cause() const { return cause_; }

private:
    std::exception_ptr cause_;
};

} // namespace qp
