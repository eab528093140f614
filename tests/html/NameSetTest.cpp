#include "html/NameSet.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace qp::HTMLSanitizer {
namespace {

TEST(NameSet, HoldsAtMostItsPromisedNumberOfNames) {
    std::vector<std::string> storage;
    for (size_t i = 0; i <= NameSet::maxNames; ++i) {
        storage.push_back("name" + std::to_string(i));
    }
    std::vector<std::string_view> names(storage.begin(), storage.end());

    // One more than the promise is refused at once, not looped on later.
    EXPECT_THROW(NameSet{names}, std::length_error);

    names.pop_back();
    const NameSet full(names);
    for (std::string_view name : names) {
        EXPECT_TRUE(full.contains(name)) << name;
    }
    EXPECT_FALSE(full.contains(storage.back()));
    EXPECT_FALSE(full.contains(""));
    EXPECT_FALSE(full.contains("Name0"));
}

} // namespace
} // namespace qp::HTMLSanitizer
