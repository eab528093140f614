/*
 * Tests the tracking-pixel rules of HTMLSanitizer at three levels: dimension reads a width or
 * height the way HTML does, isTrackingPixel judges a source URL together with its size and style
 * attributes, and sanitize is expected to drop a judged pixel, count it in trackers and keep
 * ordinary images untouched. The tables pin disguised beacons, written with character references,
 * CSS escapes, comments or odd white space, next to their harmless neighbours. The last test fixes
 * the size of the host-fragment table.
 */
#include "html/TrackingPixel.hpp"

#include "html/HTMLSanitizer.hpp"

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
    // Each value is followed by a second width of "7", so the results also show that only the
    // first attribute is read: "" yields no value, not 7. Other rows: "&#x32;00" is decoded to
    // "200" first, ".5" has no leading digit and gives nothing, and "99999999999999999999" reads
    // as 1e20.
    for (const auto& c : cases) {
        const Attributes pairs{{"width", c.value}, {"width", "7"}};
        EXPECT_EQ(HTMLSanitizer::dimension("width", AttributeMap(pairs)), c.expected) << c.value;
    }
    // With no attribute of that name the result is nullopt.
    const Attributes none;
    EXPECT_EQ(HTMLSanitizer::dimension("height", AttributeMap(none)), std::nullopt);
}

// The table fixes where the size rule cuts: width and height both 3 count as a beacon while 4 by 3
// does not, and a lone width of 3 is not enough, yet a lone height 0 or width "1px" is. Source
// URLs are judged case-blind, and text that is not an http URL gives false.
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

// Sizes and styles as the browser sees them: references and CSS escapes
// decoded, any CSS white space, numbers as HTML and CSS read them.
TEST(TrackingPixel, JudgesWhatTheBrowserDraws) {
    struct Case {
        Attributes attributes;
        bool expected;
    };
    const Case cases[] = {
        {{{"width", "1e0"}}, true},
        {{{"width", "600"}, {"height", "1.5e2"}}, true}, // HTML stops at "e": 1.5
        {{{"width", "0.5"}, {"height", "40"}}, true},
        {{{"width", "1.9"}}, true},
        {{{"width", "3.5"}, {"height", "3.9"}}, true},
        {{{"height", "&#49;"}}, true},
        {{{"width", "\f1"}}, true},
        {{{"style", "width:\\31px"}}, true},
        {{{"style", "display:&#x6e;one"}}, true},
        {{{"style", "display:\tnone"}}, true},
        {{{"style", "display:\nnone"}}, true},
        {{{"style", "display\f:\rnone"}}, true},
        {{{"style", "display:no/**/ne"}}, true},
        {{{"style", "display:\\6e one"}}, true},
        {{{"style", "VISIBILITY:&#9;hidden"}}, true},
        {{{"style", "width:1e0px"}}, true},
        {{{"style", "width:1.0px"}}, true},
        {{{"style", "width:+1px"}}, true},
        {{{"style", "width:.5px"}}, true},
        {{{"style", "width:1PX"}}, true},
        {{{"style", "height:0.01in"}}, true},
        {{{"style", "height:0em"}}, true},
        {{{"style", "max-height:1px!important"}}, true},
        {{{"style", "opacity:.0"}}, true},
        {{{"style", "opacity:0e1"}}, true},
        {{{"style", "opacity:5%"}}, true},
        // Safe neighbours: ordinary images.
        {{{"width", "600"}, {"height", "150"}}, false},
        {{{"width", "100%"}, {"height", "100%"}}, false},
        {{{"width", "2"}, {"height", "40"}}, false},
        {{{"style", "width:600px;height:auto;display:block"}}, false},
        {{{"style", "width: 2px; height: 2px"}}, false},
        {{{"style", "width:1em"}}, false},
        {{{"style", "width:10px;opacity:1"}}, false},
        {{{"style", "opacity:100%"}}, false},
        {{{"style", "display:inline-block;visibility:visible"}}, false},
    };
    for (const auto& c : cases) {
        // The attribute pairs are joined into one readable line for the failure message.
        std::string shown;
        for (const auto& pair : c.attributes) {
            shown += pair.name + "=" + pair.value + " ";
        }
        EXPECT_EQ(HTMLSanitizer::isTrackingPixel("https://cdn.example.com/logo.png",
                                                 AttributeMap(c.attributes)),
                  c.expected)
            << shown;
    }
}

// With remote images allowed, each disguised pixel must be counted once in trackers and leave no
// trace of its host in the output, while the ordinary image must come through byte for byte,
// attribute order and style included.
TEST(TrackingPixel, SanitizerDropsPixelsHiddenInDisguise) {
    const SanitizerOptions allowed{
        .allowRemoteImages = true, .inlineImages = {}, .indirectLinks = true};
    const std::string disguised[] = {
        R"(<img src="https://cdn.example/a.gif" width="1e0">)",
        R"(<img src="https://cdn.example/a.gif" width="0.5" height="80">)",
        R"(<img src="https://cdn.example/a.gif" style="width:\31px">)",
        R"(<img src="https://cdn.example/a.gif" style="display:&#x6e;one">)",
        "<img src=\"https://cdn.example/a.gif\" style=\"display:\tnone\">",
        // The filter itself turns a url() into "none".
        R"html(<img src="https://cdn.example/a.gif" style="display:url(x)">)html",
    };
    for (const auto& html : disguised) {
        const auto result = HTMLSanitizer::sanitize(html, allowed);
        EXPECT_EQ(result.trackers, 1) << html;
        EXPECT_EQ(result.document.find("cdn.example"), std::string::npos) << html;
    }
    const auto ordinary = HTMLSanitizer::sanitize(
        R"(<img src="https://cdn.example/logo.png" width="600" style="display:block;width:100%">)",
        allowed);
    EXPECT_EQ(ordinary.trackers, 0);
    EXPECT_NE(
        ordinary.document.find(
            R"(<img src="https://cdn.example/logo.png" width="600" style="display:block;width:100%">)"),
        std::string::npos);
}

// The fragment table must hold exactly 34 entries, none of them empty.
TEST(TrackingPixel, HasTheFullFragmentTables) {
    EXPECT_EQ(HTMLSanitizer::trackerHostFragments.size(), 34u);
    for (auto fragment : HTMLSanitizer::trackerHostFragments) {
        EXPECT_FALSE(fragment.empty());
    }
}

} // namespace
} // namespace qp
