#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace qp::HTMLSanitizer {

// A fixed set of short ASCII names (elements, attributes), looked up once or
// more per tag: open addressing over a power-of-two table with FNV-1a, which
// beats a node-based hash set on names of a few bytes.
class NameSet {
public:
    // The table stays at least half empty, so a lookup always meets an empty
    // slot and ends.
    static constexpr size_t maxNames = 128;

    // Throws std::length_error for more than maxNames names. The names are
    // views: what they point to must outlive the set.
    NameSet(std::initializer_list<std::string_view> names)
        : NameSet(std::vector<std::string_view>(names)) {}

    explicit NameSet(std::vector<std::string_view> names) : names_(std::move(names)) {
        if (names_.size() > maxNames) {
            throw std::length_error("NameSet holds at most 128 names");
        }
        for (std::string_view name : names_) {
            size_t slot = hash(name) & (slots_.size() - 1);
            while (!slots_[slot].empty()) {
                slot = (slot + 1) & (slots_.size() - 1);
            }
            slots_[slot] = name;
        }
    }

    bool contains(std::string_view name) const {
        for (size_t slot = hash(name) & (slots_.size() - 1);;
             slot = (slot + 1) & (slots_.size() - 1)) {
            if (slots_[slot].empty()) {
                return false;
            }
            if (slots_[slot] == name) {
                return true;
            }
        }
    }

    size_t size() const { return names_.size(); }
    auto begin() const { return names_.begin(); }
    auto end() const { return names_.end(); }

private:
    static std::uint32_t hash(std::string_view name) {
        std::uint32_t h = 2166136261u;
        for (char c : name) {
            h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        }
        return h;
    }

    std::vector<std::string_view> names_;
    std::array<std::string_view, 2 * maxNames> slots_{};
};

} // namespace qp::HTMLSanitizer
