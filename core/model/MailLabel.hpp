#pragma once

#include "util/Hashing.hpp"
#include "util/JsonFwd.hpp"

#include <cstdint>
#include <string>

namespace qp {

// A user label (Gmail) or folder (IMAP: `id` is the server's mailbox name).
// `path` places it in the tree, components separated by "/".
struct MailLabel {
    std::string id;
    std::string path;

    // The last non-empty path component; the whole path when there is none.
    std::string name() const;
    // The number of non-empty components minus one; 0 when there is none.
    std::int64_t depth() const;

    Json toJson() const;
    static MailLabel fromJson(const Json& json);

    friend bool operator==(const MailLabel&, const MailLabel&) = default;
};

} // namespace qp

template <> struct std::hash<qp::MailLabel> {
    std::size_t operator()(const qp::MailLabel& label) const noexcept {
        return qp::hashing::of(label.id, label.path);
    }
};
