// libFuzzer target for HTMLSanitizer::sanitizeCSS: the output never holds "<"
// or a backslash, filtering it again changes nothing (so no rule can still
// match), and no input takes long, however crafted.
#include "html/CSSFilter.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::chrono::seconds timeBound{2};

[[noreturn]] void fail(const char* what, std::string_view css) {
    std::fprintf(stderr, "invariant broken: %s: %.*s\n", what,
                 static_cast<int>(std::min<size_t>(css.size(), 200)), css.data());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto start = std::chrono::steady_clock::now();
    const std::string css = qp::HTMLSanitizer::sanitizeCSS(input);
    if (std::chrono::steady_clock::now() - start > timeBound) {
        fail("time bound", input);
    }
    if (css.find('<') != std::string::npos || css.find('\\') != std::string::npos) {
        fail("< or backslash left", css);
    }
    if (qp::HTMLSanitizer::sanitizeCSS(css) != css) {
        fail("not a fixed point", css);
    }
    return 0;
}
