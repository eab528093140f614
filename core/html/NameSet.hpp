#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace qp::HTMLSanitizer {

// A fixed set of short ASCII names (elements, attributes), looked up once or
// more per tag: open addressing over a power-of-two table with FNV-1a, which
// beats a node-based hash set on names of a few bytes.
class NameSet {
public:
    NameSet(std::initializer_list<std::string_view> names) : names_(names) {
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
    std::array<std::string_view, 256> slots_{}; // at most 128 names: half empty
};

} // namespace qp::HTMLSanitizer
