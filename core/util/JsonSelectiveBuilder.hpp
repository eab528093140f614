#pragma once

#include "util/Json.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace qp::json {

// The parser's event handler behind json::parse: builds the value from the
// events, keeping only the selected members, and stops the parse at the first
// level past maxDepth or the first value past the selection's maxValues.
class SelectiveBuilder {
public:
    enum class Failure { none, malformed, tooDeep, tooLarge };

    explicit SelectiveBuilder(const Selection& selection);

    Failure failure() const { return failure_; }
    Json take() { return std::move(root_); }

    // The handler interface of nlohmann::json::sax_parse.
    bool null();
    bool boolean(bool value);
    bool number_integer(Json::number_integer_t value);
    bool number_unsigned(Json::number_unsigned_t value);
    bool number_float(Json::number_float_t value, const std::string& text);
    bool string(std::string& value);
    bool binary(Json::binary_t& value);
    bool start_object(std::size_t elements);
    bool key(std::string& key);
    bool end_object();
    bool start_array(std::size_t elements);
    bool end_array();
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& error);

private:
    // A container being built; skipped containers have none.
    struct Level {
        Json* container;
        std::size_t pathSize; // its dotted path is path_'s first pathSize bytes
        bool whole;           // every member below is kept
    };

    // Whether the value now starting is kept; sets path_ and nextWhole_.
    bool nextKept();
    Json* place(Json&& value);
    template <typename Make> bool scalar(Make make);
    bool open(Json::value_t type);
    bool close();

    const Selection& selection_;
    Json root_;
    std::vector<Level> levels_;
    std::string path_;
    std::string pendingKey_;
    bool pendingKept_ = false;
    bool nextWhole_ = false;
    std::size_t depth_ = 0;
    std::size_t skipping_ = 0; // open containers of a skipped value
    std::size_t kept_ = 0;
    Failure failure_ = Failure::none;
};

} // namespace qp::json
