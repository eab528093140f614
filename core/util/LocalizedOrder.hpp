#pragma once

#include <memory>
#include <string_view>

namespace qp::text {

// The order a file browser shows names in, in the user's locale: letter case
// ignored, accents counted, runs of digits compared by their value ("Work 2"
// before "work 10"). A comparison object for std::sort; one per thread.
class LocalizedOrder {
public:
    LocalizedOrder();
    // True when a sorts before b.
    bool operator()(std::string_view a, std::string_view b) const;

private:
    struct Collator;
    std::shared_ptr<Collator> collator_;
};

} // namespace qp::text
