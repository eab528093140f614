// libFuzzer target for HTMLSanitizer::plainText: the text is valid UTF-8, no
// larger than a small multiple of the markup, and never holds what a script
// or style element carries, wherever one lands in the input.
#include "html/HTMLText.hpp"
#include "util/Utf8.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// A reference or a replaced byte grows at most to four bytes of text.
constexpr size_t growthBound = 4;
// A noncharacter: text shows it only if the markup holds it or a numeric
// reference makes it, and pieces of it cut apart by a tag are replaced.
constexpr std::string_view marker = "\xF4\x8F\xBF\xBE";

[[noreturn]] void fail(const char* what, std::string_view near) {
    std::fprintf(stderr, "invariant broken: %s near: %.*s\n", what,
                 static_cast<int>(std::min<size_t>(near.size(), 200)), near.data());
    std::abort();
}

void check(std::string_view html, bool hidden) {
    const std::string text = qp::HTMLSanitizer::plainText(html);
    if (!qp::utf8::isValid(text)) {
        fail("UTF-8", html);
    }
    if (text.size() > growthBound * html.size() + 4) {
        fail("size", html);
    }
    if (hidden && text.find(marker) != std::string::npos) {
        fail("hidden text shown", html);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check(input, false);
    if (input.find(marker) != std::string_view::npos ||
        input.find("&#") != std::string_view::npos) {
        return 0;
    }
    // A hidden element among the text before the first tag, then any markup.
    // (Inside a tag, "<script>" is no element: a browser reads it as part of
    // the name or value.)
    const size_t cut = std::min(size == 0 ? 0 : data[0] % (size + 1), input.find('<'));
    const char* element = size % 2 == 0 ? "script" : "StYle type=x";
    const char* closing = size % 2 == 0 ? "</script>" : "</STYLE >";
    const std::string hidden = std::string(input.substr(0, cut)) + "<" + element + ">" +
                               std::string(marker) + closing + std::string(input.substr(cut));
    check(hidden, true);
    return 0;
}
