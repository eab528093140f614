#pragma once

#include "model/MailLabel.hpp"
#include "model/MessageSummary.hpp"
#include "util/UUID.hpp"

#include <optional>
#include <variant>
#include <vector>

namespace qp {

// A pending create-or-rename of a label or folder, as the label dialog shows
// it. No equality: every assignment to AppModel::labelEdit notifies.
struct LabelEdit {
    struct Create {
        std::optional<MailLabel> parent;
        std::vector<MessageSummary> applyTo;
    };
    struct Rename {
        MailLabel label;
    };
    using Kind = std::variant<Create, Rename>;

    UUID id;
    UUID accountID;
    Kind kind;
};

// A pending delete of a label or folder. No equality, as above.
struct LabelDeletion {
    UUID id;
    UUID accountID;
    MailLabel label;
};

} // namespace qp
