/*
 * Builds a Json value from sax_parse events, deciding for each value whether the selection keeps
 * it. key matches a member's dotted path against the listed paths; nextKept gives the decision for
 * the value that follows; kept values are placed into the innermost container on levels_, while a
 * skipped container only raises skipping_ until its matching close. depth_ counts every open
 * container, kept or skipped, and kept_ counts placed values against maxValues.
 */
#include "util/JsonSelectiveBuilder.hpp"

#include <utility>

namespace qp::json {

SelectiveBuilder::SelectiveBuilder(const Selection& selection) : selection_(selection) {}

bool SelectiveBuilder::nextKept() {
    // The outermost value is always kept, and kept whole only when the empty path is listed, so
    // with no paths only an empty object or array remains.
    if (levels_.empty()) {
        path_.clear();
        nextWhole_ = false;
        for (const std::string_view listed : selection_.paths) {
            nextWhole_ = nextWhole_ || listed.empty();
        }
        return true;
    }
    const Level& parent = levels_.back();
    if (parent.container->is_array()) {
        // An array element shares its array's path, since array levels are unnamed; the resize
        // drops any member path a previous element appended.
        path_.resize(parent.pathSize);
        nextWhole_ = parent.whole;
        return true;
    }
    return pendingKept_; // decided when its key came
}

bool SelectiveBuilder::key(std::string& key) {
    if (skipping_ > 0) {
        return true;
    }
    const Level& parent = levels_.back();
    pendingKept_ = parent.whole;
    nextWhole_ = parent.whole;
    if (!parent.whole) {
        // The member's path is the parent's, a dot when there is one, and the
        // key; it is kept when a listed path starts with it at a dot boundary.
        const std::string_view parentPath(path_.data(), parent.pathSize);
        const std::size_t size = parentPath.size() + (parentPath.empty() ? 0 : 1) + key.size();
        for (const std::string_view listed : selection_.paths) {
            // Example: parent path "labels" and key "id" give size 9; "labels.id" passes with
            // equal size, so id is kept whole; "labels.id.x" keeps id but not whole; "labels.idx"
            // fails because its byte at index 9 is not a dot.
            if (listed.size() < size || !listed.starts_with(parentPath) ||
                (!parentPath.empty() && listed[parentPath.size()] != '.') ||
                listed.substr(size - key.size(), key.size()) != key ||
                (listed.size() > size && listed[size] != '.')) {
                continue;
            }
            pendingKept_ = true;
            nextWhole_ = nextWhole_ || listed.size() == size;
        }
        if (pendingKept_) {
            path_.resize(parent.pathSize);
            if (!path_.empty()) {
                path_ += '.';
            }
            path_ += key;
        }
    }
    if (pendingKept_) {
        // The key is taken only for a kept member; place uses it to name the member's slot.
        pendingKey_ = std::move(key);
    }
    return true;
}

Json* SelectiveBuilder::place(Json&& value) {
    // Containers count as well as scalars: an object holding two scalar members costs three.
    if (++kept_ > selection_.maxValues) {
        failure_ = Failure::tooLarge;
        return nullptr;
    }
    if (levels_.empty()) {
        root_ = std::move(value);
        return &root_;
    }
    Json& parent = *levels_.back().container;
    if (parent.is_array()) {
        parent.push_back(std::move(value));
        return &parent.back();
    }
    // A repeated key: the last value counts.
    Json& slot = parent[pendingKey_];
    slot = std::move(value);
    return &slot;
}

template <typename Make> bool SelectiveBuilder::scalar(Make make) {
    if (skipping_ > 0 || !nextKept()) {
        return true;
    }
    return place(make()) != nullptr;
}

bool SelectiveBuilder::open(Json::value_t type) {
    // depth_ rises inside skipped values too, so deep nesting is refused even where nothing of it
    // would be kept.
    if (++depth_ > maxDepth) {
        failure_ = Failure::tooDeep;
        return false;
    }
    if (skipping_ > 0 || !nextKept()) {
        // Inside a skipped value every nested container only raises this count, and close lowers
        // it, so levels_ stays at the last kept container.
        ++skipping_;
        return true;
    }
    Json* container = place(Json(type));
    if (container == nullptr) {
        return false;
    }
    // The level records path_'s current length, set for this value by nextKept or key, so its
    // members extend that path.
    levels_.push_back({container, path_.size(), nextWhole_});
    return true;
}

bool SelectiveBuilder::close() {
    --depth_;
    if (skipping_ > 0) {
        --skipping_;
    } else {
        // Matches the one level open pushed for each container it did not skip.
        levels_.pop_back();
    }
    return true;
}

bool SelectiveBuilder::null() {
    return scalar([] { return Json(nullptr); });
}

bool SelectiveBuilder::boolean(bool value) {
    return scalar([&] { return Json(value); });
}

bool SelectiveBuilder::number_integer(Json::number_integer_t value) {
    return scalar([&] { return Json(value); });
}

bool SelectiveBuilder::number_unsigned(Json::number_unsigned_t value) {
    return scalar([&] { return Json(value); });
}

bool SelectiveBuilder::number_float(Json::number_float_t value, const std::string&) {
    return scalar([&] { return Json(value); });
}

bool SelectiveBuilder::string(std::string& value) {
    // Taken from the parser, not copied: a kept string costs what the parser
    // spent reading it, and a skipped one leaves its buffer for the next.
    return scalar([&] { return Json(std::move(value)); });
}

bool SelectiveBuilder::binary(Json::binary_t&) {
    failure_ = Failure::malformed; // JSON text has no binary values
    return false;
}

bool SelectiveBuilder::start_object(std::size_t) {
    return open(Json::value_t::object);
}

bool SelectiveBuilder::end_object() {
    return close();
}

bool SelectiveBuilder::start_array(std::size_t) {
    return open(Json::value_t::array);
}

bool SelectiveBuilder::end_array() {
    return close();
}

bool SelectiveBuilder::parse_error(std::size_t, const std::string&,
                                   const nlohmann::detail::exception&) {
    failure_ = Failure::malformed;
    return false;
}

} // namespace qp::json
