#pragma once

#include "model/MailLabel.hpp"
#include "model/Mailbox.hpp"
#include "util/Hashing.hpp"
#include "util/JsonFwd.hpp"

#include <optional>
#include <string>
#include <variant>

namespace qp {

// A system mailbox or a label: the target of every listing, count, selection and move.
class MailboxRef {
public:
    static MailboxRef system(Mailbox mailbox) { return MailboxRef(mailbox); }
    static MailboxRef label(MailLabel label) { return MailboxRef(std::move(label)); }

    // "system:<mailbox>" or "label:<label id>" (the path is not part of it).
    std::string key() const;
    // The mailbox of a system reference; absent for a label.
    std::optional<Mailbox> systemMailbox() const;
    // The label of a label reference; absent for a system mailbox.
    const MailLabel* labelValue() const { return std::get_if<MailLabel>(&value_); }
    std::string title(ProviderKind kind) const;

    // {"system":{"_0":"inbox"}} or {"label":{"_0":{"id":…,"path":…}}}
    Json toJson() const;
    static MailboxRef fromJson(const Json& json);

    friend bool operator==(const MailboxRef&, const MailboxRef&) = default;

private:
    explicit MailboxRef(Mailbox mailbox) : value_(mailbox) {}
    explicit MailboxRef(MailLabel label) : value_(std::move(label)) {}

    std::variant<Mailbox, MailLabel> value_;
};

} // namespace qp

// The case's index (0 system, 1 label), then the mailbox's stored string, or the
// label's id and path.
template <> struct std::hash<qp::MailboxRef> {
    std::size_t operator()(const qp::MailboxRef& ref) const noexcept {
        if (const qp::MailLabel* label = ref.labelValue()) {
            return qp::hashing::of(1, label->id, label->path);
        }
        return qp::hashing::of(0, qp::mailbox::rawValue(*ref.systemMailbox()));
    }
};
