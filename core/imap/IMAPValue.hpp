#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// One value of an IMAP response: an atom (kept as sent; it may hold bracketed
// sections with spaces), a string (a quoted string's or literal's raw bytes), a
// parenthesized list, or NIL.
class IMAPValue {
public:
    enum class Kind { atom, string, list, nil };

    static IMAPValue atom(std::string text) { return IMAPValue(Kind::atom, std::move(text), {}); }
    static IMAPValue string(std::string bytes) {
        return IMAPValue(Kind::string, std::move(bytes), {});
    }
    static IMAPValue list(std::vector<IMAPValue> items) {
        return IMAPValue(Kind::list, {}, std::move(items));
    }
    static IMAPValue nil() { return IMAPValue(Kind::nil, {}, {}); }

    IMAPValue() : kind_(Kind::nil) {}

    Kind kind() const { return kind_; }
    // An atom's text or a string's bytes; empty otherwise.
    const std::string& raw() const { return bytes_; }
    // A list's elements; empty otherwise.
    const std::vector<IMAPValue>& items() const { return items_; }
    bool isList() const { return kind_ == Kind::list; }

    // An atom's text; a string's bytes as UTF-8 (ill-formed sequences become
    // U+FFFD); nothing for a list or NIL.
    std::optional<std::string> text() const;
    // text() as a decimal integer: optional sign, then digits only; nothing on
    // overflow or any other character.
    std::optional<std::int64_t> integer() const;
    // A string's bytes or an atom's text; nothing for a list or NIL.
    std::optional<std::string> data() const;

    // The bytes of one response and the reading position in them.
    struct Cursor {
        std::string_view bytes;
        std::size_t position = 0;
        // Values made so far in this response, toward IMAPLimits::maxValues.
        std::size_t valueCount = 0;
        bool atEnd() const { return position >= bytes.size(); }
    };

    // Reads one value at the cursor and moves past it. depth is 0 for a
    // top-level value. Throws MailError::protocolError; a failed value leaves
    // the cursor where the failure was found.
    static IMAPValue parse(Cursor& cursor, int depth);

    friend bool operator==(const IMAPValue& a, const IMAPValue& b) {
        return a.kind_ == b.kind_ && a.bytes_ == b.bytes_ && a.items_ == b.items_;
    }

private:
    friend class IMAPValueParser;
    IMAPValue(Kind kind, std::string bytes, std::vector<IMAPValue> items)
        : kind_(kind), bytes_(std::move(bytes)), items_(std::move(items)) {}

    Kind kind_;
    std::string bytes_;
    std::vector<IMAPValue> items_;
};

// Internal: the non-throwing parse that IMAPResponse uses (hostile input can
// fail a value at every byte; exceptions there would be slow).
class IMAPValueParser {
public:
    // nullptr on success, else the failure's text.
    static const char* parse(IMAPValue::Cursor& cursor, int depth, IMAPValue& out);
};

} // namespace qp
