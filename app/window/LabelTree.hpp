#pragma once

#include "model/MailLabel.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace qp {

// Where one label sits in the sidebar's tree.
struct LabelPlace {
    std::size_t label = 0; // index into the labels given
    int depth = 0;         // levels below the account's mailboxes
    std::string name;      // what the row shows
};

// The labels as a tree, in the order the sidebar shows them: siblings in the
// file browser's order of their names, each label straight after its nearest
// listed ancestor's subtree begins. A label sits under its nearest listed
// ancestor and shows the part of its path below it: its last name when the
// parent is listed; otherwise the rest of its path ("Projects/Falcon" when
// Projects is not listed or cannot be selected), so it never appears under a
// neighbour it does not belong to. Linear in the paths' bytes plus the sort.
std::vector<LabelPlace> labelTree(const std::vector<MailLabel>& labels);

} // namespace qp
