#pragma once

#include "app/model/ComposeDraft.hpp"

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>
#include <string>

namespace qp {

// The model operations a compose window awaits: send the draft (with the
// editor's HTML in rich mode) or store it as a draft. Each finishes normally
// only when it succeeded and throws the failure otherwise.
struct ComposeActions {
    using Operation =
        std::function<QCoro::Task<>(ComposeDraft draft, std::optional<std::string> html)>;
    Operation send;
    Operation saveDraft;
};

} // namespace qp
