// Custom properties and var(): a value put together from variables reaches
// the browser after the filter has looked, so neither may pass.
#include "SanitizerTestSupport.hpp"
#include "html/CSSFilter.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(CSSVariables, RemovesCustomPropertiesAndEveryDeclarationUsingThem) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        // The overlay that covered the window.
        {"--p:fixed;position:var(--p);inset:0", "inset:0"},
        {".a{--p:fixed;position:var(--p);inset:0}", ".a{inset:0}"},
        {".a{--p:fixed}.b{position:var(--p)}", ".a{}.b{}"},
        {"position: var(--p, fixed); top:0", " top:0"},
        {"position:VAR( --p )", ""},
        {"position:var\t(--p)", ""},
        {"  --Brand-Color : red ; color:red", " color:red"},
        {"--:x;color:red", "color:red"},
        // Written so that only the filter's own steps make them visible.
        {"position:v\\61r(--p)", ""},
        {"position:va/**/r(--p);color:red", "color:red"},
        {"-\\2d p:fixed;color:red", "color:red"},
        {"--p:fi/**/xed", ""},
        // A var() anywhere goes with its piece, wherever the braces stand.
        {"@media screen{.a{width:calc(var(--w) * 2)}}", "@media screen{.a{}}"},
        {"a{b:var(--x,{c})}", "a{{c})}"},
        // Safe neighbours come out as before.
        {"color: red; margin: 0 auto", "color: red; margin: 0 auto"},
        {".block--modifier{color:red}", ".block--modifier{color:red}"},
        {".block--active:hover{color:red}", ".block--active:hover{color:red}"},
        {"!-- .a{color:red} -->", "!-- .a{color:red} -->"},
        {"font-family: 'Avenir--Next'", "font-family: 'Avenir--Next'"},
        {"content:'variable'; margin:-2px", "content:'variable'; margin:-2px"},
        {"--p fixed", "--p fixed"},
        {"position:relative", "position:relative"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HTMLSanitizer::sanitizeCSS(c.input), c.expected) << c.input;
    }
}

TEST(CSSVariables, NoVariableReachesTheDocument) {
    const std::string html =
        "<div style=\"--p:fixed;position:var(--p);inset:0;color:red\">fake sign-in</div>"
        "<style>.x{--p:fixed}.y{position:var(--p);inset:0}</style>"
        "<p style=\"position:v&#x61;r(--p)\">x</p>";
    const std::string body = testing::sanitizedBody(html);
    EXPECT_EQ(body.find("var("), std::string::npos) << body;
    EXPECT_EQ(body.find("--p"), std::string::npos) << body;
    EXPECT_NE(body.find("<div style=\"inset:0;color:red\">fake sign-in</div>"), std::string::npos)
        << body;
}

} // namespace
} // namespace qp
