#include "html/TrackingPixel.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using HTMLSanitizer::AttributeMap;
using HTMLSanitizer::Attributes;

TEST(TrackingPixel, ReadsDimensions) {
    struct Case {
        std::string value;
        std::optional<double> expected;
    };
    // As HTML reads a dimension: leading white space, digits, a fraction,
    // and whatever follows ignored; a percentage is no size.
    const Case cases[] = {
        {"1", 1},
        {"1px", 1},
        {" 20 ", 20},
        {"\n\t7", 7},
        {"+3", 3},
        {"-1", -1},
        {"px", std::nullopt},
        {"px1", std::nullopt},
        {"", std::nullopt},
        {"100%", std::nullopt},
        {"1.5", 1.5},
        {"0.5", 0.5},
        {"1.", 1},
        {".5", std::nullopt},
        {"1em", 1},
        {"1e0", 1},
        {"1e3", 1},
        {"&#49;", 1},
        {"&#x32;00", 200},
        {"99999999999999999999", 1e20},
    };
    for (const auto& c : cases) {
        const Attributes pairs{{"width", c.value}, {"width", "7"}};
        EXPECT_EQ(HTMLSanitizer::dimension("width", AttributeMap(pairs)), c.expected) << c.value;
    }
    const Attributes none;
    EXPECT_EQ(HTMLSanitizer::dimension("height", AttributeMap(none)), std::nullopt);
}

TEST(TrackingPixel, RecognisesBeacons) {
    struct Case {
        std::string source;
        Attributes attributes;
        bool expected;
    };
    const std::string plain = "https://cdn.example.com/logo.png";
    const Case cases[] = {
        {plain, {{"width", "200"}, {"height", "60"}}, false},
        {plain, {{"width", "3"}, {"height", "3"}}, true},
        {plain, {{"width", "3"}}, false},
        {plain, {{"width", "4"}, {"height", "3"}}, false},
        {plain, {{"height", "0"}}, true},
        {plain, {{"width", "1px"}}, true},
        {plain, {{"style", "display: none"}}, true},
        {plain, {{"style", "Visibility : Hidden"}}, true},
        {plain, {{"style", "display:\tnone"}}, true}, // all CSS white space
        {plain, {{"style", "opacity:0.8"}}, true},    // substring tests
        {plain, {{"style", "min-width:0"}}, true},
        // Only the first of repeated attributes counts.
        {plain, {{"width", "200"}, {"width", "1"}}, false},
        {"https://PIXEL.example.com/a.png", {}, true},
        {"https://example.com/open?id=1", {}, true},
        {"https://example.com/x/beacon.gif", {}, true},
        {"https://mandrillapp.com/x.png", {}, true},
        {"https://img.list-manage.com/logo.png", {}, true},
        {"https://u123.ct.sendgrid.net/wf/open?upn=x", {}, true},
        // A fragment in the host only counts as part of the host.
        {"https://open.example.com/a.png", {}, true},
        {"https://example.com/opening-hours.png", {}, true}, // "/open" as a prefix
        {"https://example.com/img/logo.png?ref=track", {}, false},
        {"not a url", {}, false},
        {"mailto:x@example.com", {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HTMLSanitizer::isTrackingPixel(c.source, AttributeMap(c.attributes)), c.expected)
            << c.source;
    }
}

TEST(TrackingPixel, HasTheFullFragmentTables) {
    EXPECT_EQ(HTMLSanitizer::trackerHostFragments.size(), 34u);
    for (auto fragment : HTMLSanitizer::trackerHostFragments) {
        EXPECT_FALSE(fragment.empty());
    }
}

} // namespace
} // namespace qp
