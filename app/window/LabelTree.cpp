#include "app/window/LabelTree.hpp"

#include "util/AsciiText.hpp"
#include "util/LocalizedOrder.hpp"

#include <algorithm>
#include <string_view>

namespace qp {

namespace {

using Components = std::vector<std::string_view>;

// Strictly above: every component of `above` starts `below`, and `below` has more.
bool isAncestor(const Components& above, const Components& below) {
    return above.size() < below.size() && std::equal(above.begin(), above.end(), below.begin());
}

std::string joined(const Components& components, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < components.size(); ++i) {
        if (i > from) {
            out += '/';
        }
        out += components[i];
    }
    return out;
}

} // namespace

std::vector<LabelPlace> labelTree(const std::vector<MailLabel>& labels) {
    std::vector<Components> components;
    components.reserve(labels.size());
    for (const MailLabel& label : labels) {
        components.push_back(text::splitSkippingEmpty(label.path, '/'));
    }
    // Component by component, so a subtree stays together ("A/x" right after
    // "A", before "A B"); names the order holds equal are told apart by their
    // bytes, so equal names stay together too.
    const text::LocalizedOrder order;
    std::vector<std::size_t> sorted(labels.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        sorted[i] = i;
    }
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
        const Components& x = components[a];
        const Components& y = components[b];
        for (std::size_t k = 0; k < std::min(x.size(), y.size()); ++k) {
            if (x[k] == y[k]) {
                continue;
            }
            if (order(x[k], y[k])) {
                return true;
            }
            if (order(y[k], x[k])) {
                return false;
            }
            return x[k] < y[k];
        }
        return x.size() < y.size();
    });

    std::vector<LabelPlace> places;
    places.reserve(labels.size());
    // The listed ancestors of the current label, as indices into places.
    std::vector<std::size_t> open;
    for (const std::size_t index : sorted) {
        const Components& path = components[index];
        while (!open.empty() && !isAncestor(components[places[open.back()].label], path)) {
            open.pop_back();
        }
        LabelPlace place{index, 0, {}};
        if (path.empty()) {
            place.name = labels[index].path;
        } else if (open.empty()) {
            place.name = joined(path, 0);
        } else {
            const LabelPlace& parent = places[open.back()];
            place.depth = parent.depth + 1;
            place.name = joined(path, components[parent.label].size());
        }
        if (!path.empty()) {
            open.push_back(places.size());
        }
        places.push_back(std::move(place));
    }
    return places;
}

} // namespace qp
