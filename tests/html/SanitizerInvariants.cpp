// Runs many hostile documents through the sanitizer and reads every output
// with a real HTML5 parser (gumbo), the way a browser's tree builder would,
// to check what actually survives rather than what the output looks like.
#include "html/DocumentTemplate.hpp"
#include "html/HTMLSanitizer.hpp"
#include "html/SanitizerState.hpp"
#include "util/URL.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <gtest/gtest.h>
#include <gumbo.h>
#include <random>
#include <string>
#include <vector>

namespace qp {
namespace {

// Written from the attack classes mail readers meet: scripts in every
// disguise, event handlers, dangerous URL schemes, CSS that loads or runs
// things, foreign content, broken markup and nested quotes.
const std::vector<std::string> hostileFragments{
    "<script>alert(1)</script>",
    "<SCRIPT SRC=https://x.example/x.js></SCRIPT>",
    "<scr<script>ipt>alert(1)</scr</script>ipt>",
    "<script\x0c>alert(1)</script\x0c>",
    "<script/x>alert(1)</script>",
    "<<script>alert(1);//<</script>",
    "<img src=x onerror=alert(1)>",
    "<img src=\"x\" onerror=\"alert(1)\"/>",
    "<img/src=x/onerror=alert(1)>",
    "<img src=`x`onerror=alert(1)>",
    "<img src=\"https://x.example/a.png\"onerror=\"alert(1)\">",
    "<IMG SRC=\"jav&#x09;ascript:alert(1);\">",
    "<img src=\"data:image/svg+xml;base64,PHN2Zz4=\">",
    "<img src=\"data:image/png;base64,iVBORw0KGgo=\" onload=alert(1)>",
    "<img src=\"http://pixel.example.com/o.gif\" width=1 height=1>",
    "<img src=cid:logo>",
    "<a href=\"javascript:alert(1)\">x</a>",
    "<a href=\"JaVaScRiPt:alert(1)\">x</a>",
    "<a href=\"java\0script:alert(1)\">x</a>",
    "<a href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)\">x</a>",
    "<a href=\"&#x6A;avascript&colon;alert(1)\">x</a>",
    "<a href=\"jav&Tab;ascript:alert(1)\">x</a>",
    "<a href=\" \x01javascript:alert(1)\">x</a>",
    "<a href=\"vbscript:msgbox(1)\">x</a>",
    "<a href=\"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">x</a>",
    "<a href=\"https://ok.example/?a=1&amp;b=2\" onclick=\"alert(1)\">ok</a>",
    "<a href=https://ok.example/ target=_blank rel=opener>ok</a>",
    "<a href=\"mailto:someone@example.com?subject=hi\">mail</a>",
    "<a href=\"https://ok.example/\"><a href=\"https://two.example/\">nested</a></a>",
    "<a href='https://ok.example/\"onmouseover=\"alert(1)'>q</a>",
    "<a href=\"https://ok.example/\" title=\"\"><script>alert(1)</script>\">q</a>",
    "<p style=\"background:url(javascript:alert(1))\">x</p>",
    "<p style=\"background-image: URL ( 'https://t.example/p.gif' )\">x</p>",
    "<p style=\"width: expression(alert(1))\">x</p>",
    "<p style=\"width: exp/**/ression(alert(1))\">x</p>",
    "<p style=\"behavior: url(x.htc); -moz-binding: url(x.xml#y)\">x</p>",
    "<p style=\"x:\\65 xpression(alert(1))\">x</p>",
    "<p style=\"background:\\75\\72\\6c(x)\">x</p>",
    "<p style=\"position:fixed;top:0;left:0;width:100%;height:100%\">x</p>",
    "<p style='font-family:\"a\";background:u&#114;l(x)'>x</p>",
    "<style>@import url(https://x.example/x.css);</style>",
    "<style>@im\\port 'x.css';</style>",
    "<style>@font-face{font-family:x;src:url(x.woff)}</style>",
    "<style>body{background:url(\"https://x.example/t.gif\")}</style>",
    "<style>a{color:red}</style><script>alert(1)</script>",
    "<style></style\x0c><script>alert(1)</script>",
    "<style>\\3c/style>\\3cscript>alert(1)\\3c/script></style>",
    "<style>p{} /* </style><script>alert(1)</script> */</style>",
    "<svg onload=alert(1)><script>alert(1)</script></svg>",
    "<svg><style><img src=x onerror=alert(1)></style></svg>",
    "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
    "<math href=\"javascript:alert(1)\">x</math>",
    "<iframe src=\"javascript:alert(1)\"></iframe>",
    "<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>",
    "<object data=\"x.swf\"></object><embed src=\"x.swf\">",
    "<form action=\"https://x.example/\"><input name=p><button formaction=javascript:alert(1)>"
    "go</button></form>",
    "<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">",
    "<base href=\"javascript:alert(1)//\">",
    "<link rel=stylesheet href=\"https://x.example/x.css\">",
    "<body onload=alert(1) background=\"https://x.example/bg.png\">",
    "<table background=\"https://x.example/bg.png\"><tr><td background=x>c</td></tr></table>",
    "<div/onmouseover='alert(1)'>x</div>",
    "<div style=\"\" onclick=\"\"alert(1)\"\">x</div>",
    "<p title=\"a\"b\"c\" class='d'e'f'>x</p>",
    "<p title=\"unclosed>x</p><script>alert(1)</script>",
    "<p title='unclosed>x</p>",
    "<!--<script>alert(1)</script>-->",
    "<!-- unclosed <script>alert(1)</script>",
    "<!--><script>alert(1)</script>-->",
    "<![CDATA[<script>alert(1)</script>]]>",
    "<?php echo 1 ?><script>alert(1)</script>",
    "<!DOCTYPE html><html><head><title>t</title></head><body>",
    "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
    "<template><script>alert(1)</script></template>",
    "<textarea><script>alert(1)</script></textarea>",
    "<xmp><script>alert(1)</script></xmp>",
    "<plaintext><script>alert(1)</script>",
    "<select><option><script>alert(1)</script></option></select>",
    "<video src=x onerror=alert(1)><audio src=x>",
    "<details open ontoggle=alert(1)><summary>s</summary>d</details>",
    "<marquee onstart=alert(1)>m</marquee>",
    "<isindex action=javascript:alert(1) type=image>",
    "<frameset onload=alert(1)><frame src=x></frameset>",
    "<img src=\"https://ok.example/a.png\" width=\"600\" height=\"200\" alt=\"banner\">",
    "<img src=\"HTTP://ok.example/b.png\" width=300>",
    "<div><span><b><i><u>deep</div>",
    "</div></span></p></a></table>",
    "<p><</p><p>></p><p>&</p>",
    "< script>alert(1)</script>",
    "<\x00script>alert(1)</script>",
    "<scr\x00ipt>alert(1)</scr\x00ipt>",
    "<a href=\"https://ok.example/\xE2\x80\x8Bjavascript:x\">z</a>",
    "\xFF\xFE<p>\xC3(</p>",
    "<p class=\"\xE2\x80\xAE\">rtl</p>",
    "<font face=\"x\" color=red size=7>f</font>",
    "<ol start=3 reversed type=a><li>i</li></ol>",
    "<bdo dir=rtl lang=ar>b</bdo>",
    "<col span=2><colgroup><col></colgroup>",
};

// Copies HTMLSanitizer::allowedTags() into a vector of std::string once, on the first call, so
// each parsed tag name can be compared with std::find; later calls return the same static vector.
const std::vector<std::string>& allowedElements() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (auto name : HTMLSanitizer::allowedTags()) {
            out.emplace_back(name);
        }
        return out;
    }();
    return names;
}

// Known tags come back in gumbo's normalized lower case; for an unknown tag
// gumbo_tag_from_original_text narrows the raw source text, such as "<Foo-Bar x=1>", to just its
// name, which is then lower-cased to "foo-bar".
std::string tagName(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        return gumbo_normalized_tagname(element.tag);
    }
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    std::string name(piece.data, piece.length);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

// Takes its argument by value and lower-cases the copy; each byte goes through unsigned char so
// std::tolower stays defined for bytes above 0x7F.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// True when `name` occurs followed by optional white space and `next`.
bool hasConstruct(const std::string& css, const std::string& name, char next) {
    // Every occurrence is tried, each search starting one past the last hit, and nothing before
    // the name is checked, so "url" also matches inside a longer word. Example: in "background:url
    // (x)" the hit at "url" skips one space and finds '(' so the result is true.
    for (size_t at = css.find(name); at != std::string::npos; at = css.find(name, at + 1)) {
        size_t i = at + name.size();
        while (i < css.size() && std::isspace(static_cast<unsigned char>(css[i]))) {
            ++i;
        }
        if (i < css.size() && css[i] == next) {
            return true;
        }
    }
    return false;
}

// CSS that survived must neither load nor run anything nor cover the window.
void checkCSS(const std::string& css, const std::string& where, std::vector<std::string>& faults) {
    // Lower-casing once makes every search below case-blind; CSS escapes are not decoded here,
    // which is why any backslash at all counts as a fault further down.
    const std::string lower = lowered(css);
    // Each name is paired with the character that makes it take effect: '(' for a function call,
    // ':' for a property or a URL scheme.
    const std::pair<const char*, char> constructs[] = {
        {"url", '('},      {"image-set", '('},    {"expression", '('},
        {"behavior", ':'}, {"-moz-binding", ':'}, {"javascript", ':'},
    };
    for (const auto& [name, next] : constructs) {
        if (hasConstruct(lower, name, next)) {
            faults.push_back(where + " keeps " + name + ": " + css);
        }
    }
    // A backslash could spell a forbidden word through a CSS escape, and "<" could let text such
    // as "</style>" end a style element early.
    for (const char* bad : {"@import", "\\", "<"}) {
        if (lower.find(bad) != std::string::npos) {
            faults.push_back(where + " keeps " + bad + ": " + css);
        }
    }
    // Scans each "position" and skips any not followed, after white space, by a colon, so
    // "positioned" is ignored while "position : fixed" is reported.
    for (size_t at = lower.find("position"); at != std::string::npos;
         at = lower.find("position", at + 1)) {
        // 8 is the length of "position".
        size_t i = at + 8;
        const auto skipSpace = [&] {
            while (i < lower.size() && std::isspace(static_cast<unsigned char>(lower[i]))) {
                ++i;
            }
        };
        skipSpace();
        if (i >= lower.size() || lower[i] != ':') {
            continue;
        }
        ++i;
        skipSpace();
        for (const char* value : {"fixed", "sticky", "absolute"}) {
            // i never passes lower.size(), so compare cannot throw here; a value cut short at the
            // end of the string simply fails to match.
            if (lower.compare(i, std::strlen(value), value) == 0) {
                faults.push_back(where + " keeps position " + value + ": " + css);
            }
        }
    }
}

// Holds one run's settings (indirect link mode, remote images, the number of recorded links) and
// gathers a readable message for each broken rule while checkHead and walk go over gumbo's tree; a
// run passes only when faults stays empty.
struct Checker {
    bool indirect;
    bool allowRemote;
    size_t linkCount;
    std::vector<std::string> faults;
    size_t bodyElements = 0; // elements examined inside the body

    // Counts the element, then requires an allowed tag or <style>; a <style> must carry no
    // attributes and hold only text, which is judged as CSS. Attributes are tested in order: href
    // on <a>, src on <img> and an empty data-qp-blocked on <img> get their own rules, anything
    // else must be in allowedAttributes(), and only an allowed style attribute reaches checkCSS.
    void checkBodyElement(const GumboElement& element) {
        ++bodyElements;
        const std::string name = tagName(element);
        // allowedElements() returns the same static vector on each call, so its begin and end
        // iterators belong to one container.
        const bool allowed = std::find(allowedElements().begin(), allowedElements().end(), name) !=
                             allowedElements().end();
        if (!allowed && name != "style") {
            faults.push_back("element <" + name + "> survived");
        }
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<GumboAttribute*>(element.attributes.data[i]);
            // gumbo has already decoded character references in the value, so a reference-spelled
            // "javascript:" reaches the checks below as plain text.
            const std::string attributeName = attribute->name;
            const std::string value = attribute->value;
            if (name == "style") {
                faults.push_back("style element with attribute " + attributeName);
            } else if (attributeName == "href" && name == "a") {
                checkHref(value);
            } else if (attributeName == "src" && name == "img") {
                checkSrc(value);
            } else if (attributeName == "data-qp-blocked" && name == "img") {
                if (!value.empty()) {
                    faults.push_back("data-qp-blocked with a value");
                }
            } else if (!HTMLSanitizer::allowedAttributes().contains(attributeName)) {
                faults.push_back("attribute " + attributeName + " on <" + name + ">");
            } else if (attributeName == "style") {
                checkCSS(value, "style attribute", faults);
            }
        }
        if (name == "style") {
            // Every child of a <style> is examined; any node that is not text is a fault.
            for (unsigned i = 0; i < element.children.length; ++i) {
                const auto* child = static_cast<GumboNode*>(element.children.data[i]);
                if (child->type == GUMBO_NODE_TEXT) {
                    checkCSS(child->v.text.text, "style element", faults);
                } else {
                    faults.push_back("style element with a child element");
                }
            }
        }
    }

    // In direct mode the scheme is everything before the first colon, lower-cased:
    // "JaVaScRiPt:alert(1)" gives "javascript" and fails, a value without any colon fails too, and
    // only http, https and mailto pass.
    void checkHref(const std::string& value) {
        if (!indirect) {
            const auto colon = value.find(':');
            const std::string scheme = lowered(value.substr(0, colon));
            if (colon == std::string::npos ||
                (scheme != "http" && scheme != "https" && scheme != "mailto")) {
                faults.push_back("direct href " + value);
            }
            return;
        }
        // In indirect mode the value must be linkPrefix followed by one to nine decimal digits
        // naming an index below linkCount. The conditions short-circuit in order, so std::stoul
        // only runs on a nonempty digit string short enough to fit, and std::min keeps substr in
        // range for values shorter than the prefix. Example: with one link recorded, suffix "0"
        // passes and "1" fails.
        const std::string prefix(HTMLSanitizer::linkPrefix);
        const std::string digits = value.substr(std::min(value.size(), prefix.size()));
        if (value.rfind(prefix, 0) != 0 || digits.empty() ||
            !std::all_of(digits.begin(), digits.end(),
                         [](unsigned char c) { return std::isdigit(c); }) ||
            digits.size() > 9 || std::stoul(digits) >= linkCount) {
            faults.push_back("href " + value);
        }
    }

    // A source passes as a "data:image/" URL with no "svg" anywhere in it, or, only when remote
    // images are allowed, as an "https:" URL; the test is case-blind, so "HTTPS:" passes while
    // "http:", "cid:" and relative sources fail in every mode.
    void checkSrc(const std::string& value) {
        const std::string lower = lowered(value);
        const bool data =
            lower.rfind("data:image/", 0) == 0 && lower.find("svg") == std::string::npos;
        const bool remote = allowRemote && lower.rfind("https:", 0) == 0;
        if (!data && !remote) {
            faults.push_back("src " + value);
        }
    }

    // Only element and template nodes are followed, so text and comments are skipped. inBody is
    // passed by value, so it turns true only beneath <body>; every element there goes to
    // checkBodyElement, while outside it only html, head, meta and style may appear.
    void walk(const GumboNode* node, bool inBody) {
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) {
            return;
        }
        const GumboElement& element = node->v.element;
        const std::string name = tagName(element);
        // The body element itself is not counted and must carry no attributes.
        if (name == "body") {
            if (element.attributes.length != 0) {
                faults.push_back("body with attributes");
            }
            inBody = true;
        } else if (inBody) {
            checkBodyElement(element);
        } else if (name != "html" && name != "head" && name != "meta" && name != "style") {
            faults.push_back("element <" + name + "> outside the body");
        }
        for (unsigned i = 0; i < element.children.length; ++i) {
            walk(static_cast<GumboNode*>(element.children.data[i]), inBody);
        }
    }

    // Takes the last <head> among the root's children, requires exactly six child nodes and checks
    // that the second is the policy <meta> with http-equiv "Content-Security-Policy" and content
    // equal to contentSecurityPolicy(allowRemote). Returning early when fewer than six exist keeps
    // data[1] in range.
    void checkHead(const GumboNode* root) {
        // html > head > meta charset, meta CSP ...
        const GumboNode* head = nullptr;
        for (unsigned i = 0; i < root->v.element.children.length; ++i) {
            const auto* child = static_cast<GumboNode*>(root->v.element.children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_HEAD) {
                head = child;
            }
        }
        if (!head || head->v.element.children.length < 6) {
            faults.push_back("head is missing its elements");
            return;
        }
        const auto* csp = static_cast<GumboNode*>(head->v.element.children.data[1]);
        const GumboAttribute* equiv = gumbo_get_attribute(&csp->v.element.attributes, "http-equiv");
        const GumboAttribute* content = gumbo_get_attribute(&csp->v.element.attributes, "content");
        if (csp->v.element.tag != GUMBO_TAG_META || !equiv || !content ||
            std::string(equiv->value) != "Content-Security-Policy" ||
            std::string(content->value) != HTMLSanitizer::contentSecurityPolicy(allowRemote)) {
            faults.push_back("the policy is not the head's second element");
        }
        if (head->v.element.children.length != 6) {
            faults.push_back("head holds extra elements");
        }
    }
};

// Result of one check: the fault messages and how many body elements were examined, which tells a
// passing but empty body from one that kept markup.
struct CheckedDocument {
    std::vector<std::string> faults;
    size_t bodyElements;
};

// Two checks are combined: the raw text must begin byte for byte with documentPrefix, the policy
// for this remote setting and a closing quote and bracket, and the parsed tree must pass checkHead
// and walk. The tree is freed before returning; the faults hold their own std::string text, so
// nothing points into it. Checker's aggregate initialisation leaves bodyElements at 0.
CheckedDocument checkedDocument(const SanitizedHTML& result, bool indirect, bool allowRemote) {
    Checker checker{indirect, allowRemote, result.links.size(), {}};
    // Joining the prefix, the policy and the closing characters compares the document's first
    // bytes in full, before any parser could repair them.
    const std::string start = std::string(HTMLSanitizer::documentPrefix) +
                              HTMLSanitizer::contentSecurityPolicy(allowRemote) + "\">";
    if (result.document.rfind(start, 0) != 0) {
        checker.faults.push_back("document does not start with the policy");
    }
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, result.document.data(),
                                                   result.document.size());
    checker.checkHead(output->root);
    checker.walk(output->root, false);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return {std::move(checker.faults), checker.bodyElements};
}

// Keeps only the faults, for the test that needs no element count.
std::vector<std::string> checkDocument(const SanitizedHTML& result, bool indirect,
                                       bool allowRemote) {
    return checkedDocument(result, indirect, allowRemote).faults;
}

// The oracle itself must see faults, or a passing run proves nothing.
TEST(SanitizerInvariants, CheckerSeesFaults) {
    // Builds a result straight from wrapDocument, bypassing sanitize, so hand-made bad bodies
    // reach the checker; links sets how many records exist and so the highest valid link index.
    const auto wrap = [](const std::string& body, size_t links) {
        return SanitizedHTML{
            HTMLSanitizer::wrapDocument(body, false),
            std::vector<LinkRecord>(links, LinkRecord{*URL::parse("https://e.example/"), "e"}), 0,
            0};
    };
    // Each body breaks at least one rule under indirect links without remote images:
    // "quillpost-link:1" with one record names index 1, which is not below 1, and the https image
    // fails because remote images are off.
    const std::pair<std::string, size_t> bad[] = {
        {"<script>alert(1)</script>", 0},
        {"<p onclick=x>y</p>", 0},
        {"<a href=\"javascript:x\">y</a>", 0},
        {"<a href=\"quillpost-link:1\">y</a>", 1},
        {"<img src=\"https://e.example/a.png\">", 0},
        {"<img src=\"data:image/svg+xml,x\">", 0},
        {"<p style=\"background:url (x)\">y</p>", 0},
        {"<style>@import 'x';</style>", 0},
        {"<style>p{position : fixed}</style>", 0},
        {"<svg><p>x</p></svg>", 0},
        {"<table><form><input></form></table>", 0},
    };
    for (const auto& [body, links] : bad) {
        EXPECT_FALSE(checkDocument(wrap(body, links), true, false).empty()) << body;
    }
    // The positive control: index 0 with one record passes, so the checker is not simply rejecting
    // everything.
    EXPECT_TRUE(checkDocument(wrap("<a href=\"quillpost-link:0\">y</a>", 1), true, false).empty());
    // A bare body without the wrapper lacks the policy prefix and the head, so it must fail.
    EXPECT_FALSE(checkDocument(SanitizedHTML{"<p>x</p>", {}, 0, 0}, true, false).empty());
}

// How many of the checked documents still held markup for the checker to
// examine: a sanitizer that emptied every body would pass every check.
struct Tally {
    size_t documents = 0;
    size_t withMarkup = 0;
};

// Sanitizes the input under all four combinations of link mode and remote images and checks each
// result against matching expectations. After the first combination with faults it returns, so one
// input reports at most one set of failures and later combinations are neither checked nor
// tallied.
void expectClean(const std::string& html, Tally& tally) {
    for (const bool indirect : {true, false}) {
        for (const bool allowRemote : {false, true}) {
            SanitizerOptions options{
                .allowRemoteImages = allowRemote, .inlineImages = {}, .indirectLinks = indirect};
            // Supplies an inline image under the name "logo", so the fragment using "cid:logo"
            // meets an inline image of that name.
            options.inlineImages["logo"] = {"image/png", "\x89PNG"};
            const auto result = HTMLSanitizer::sanitize(html, options);
            const auto [faults, bodyElements] = checkedDocument(result, indirect, allowRemote);
            ++tally.documents;
            if (bodyElements > 0) {
                ++tally.withMarkup;
            }
            for (const auto& fault : faults) {
                ADD_FAILURE() << fault << "\n  input: " << html << "\n  indirect " << indirect
                              << ", remote " << allowRemote;
            }
            if (!faults.empty()) {
                return;
            }
        }
    }
}

// Each fragment runs alone, nested in <div><p>, and after an unclosed <a>, under four option sets
// each: twelve documents per fragment.
TEST(SanitizerInvariants, EachHostileFragmentAlone) {
    Tally tally;
    for (const auto& fragment : hostileFragments) {
        expectClean(fragment, tally);
        expectClean("<div><p>" + fragment + "</p></div>", tally);
        expectClean("<a href=\"https://ok.example/\">" + fragment, tally);
    }
    // The wrapped forms keep their <div>, <p> and <a> whatever the fragment.
    EXPECT_GE(tally.withMarkup, hostileFragments.size() * 8);
}

// Fragments glued, cut and case-shuffled at random (fixed seed, so a failure
// reproduces), as a crafted message would mix them.
TEST(SanitizerInvariants, RandomMixtures) {
    // A fixed seed yields the same sequence of documents on every run.
    std::mt19937 random(20261214);
    // Returns a uniform value from 0 to n-1; every caller passes n of at least 1.
    const auto pick = [&](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    Tally tally;
    for (int round = 0; round < 1500; ++round) {
        std::string html;
        // One to five fragments per document.
        const size_t parts = 1 + pick(5);
        for (size_t p = 0; p < parts; ++p) {
            std::string fragment = hostileFragments[pick(hostileFragments.size())];
            // Four equally likely choices; choice 3 leaves the fragment unchanged.
            switch (pick(4)) {
            case 0: // cut anywhere
                // Cutting to any length from 0 to the full size can split a tag, quote or
                // reference in the middle.
                fragment.resize(pick(fragment.size() + 1));
                break;
            case 1: // shuffle letter case
                for (char& c : fragment) {
                    if (std::isalpha(static_cast<unsigned char>(c)) && pick(2)) {
                        // XOR with 0x20 flips an ASCII letter between upper and lower case;
                        // std::isalpha in the default C locale accepts only ASCII letters here.
                        c = static_cast<char>(c ^ 0x20);
                    }
                }
                break;
            case 2: { // splice in a markup byte
                // A braced list adds no terminator, so sizeof gives 10 and a NUL byte is one of
                // the choices; the string insert treats it as an ordinary character.
                const char bytes[] = {'<', '>', '"', '\'', '/', '=', ' ', '\0', '&', '\\'};
                fragment.insert(pick(fragment.size() + 1), 1, bytes[pick(sizeof bytes)]);
                break;
            }
            default:
                break;
            }
            html += fragment;
            // One time in three, plain text with a bare "&" and ">" follows the fragment.
            if (pick(3) == 0) {
                html += "text & more > less";
            }
        }
        expectClean(html, tally);
    }
    // At least half the documents must keep some body markup, so a sanitizer that emptied bodies
    // would fail here.
    EXPECT_GE(tally.withMarkup, tally.documents / 2);
}

} // namespace
} // namespace qp
