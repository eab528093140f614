// Parsing any bytes must not crash, and a parsed URL's text must read back as
// the same URL (the text we hand to a browser is the URL we judged).
#include "util/URL.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void checkStable(const qp::URL& url) {
    const auto again = qp::URL::parse(url.absoluteString());
    if (!again || *again != url || again->host() != url.host() || again->port() != url.port() ||
        again->path() != url.path() || again->query() != url.query() ||
        again->fragment() != url.fragment() || again->userInfo() != url.userInfo()) {
        std::abort();
    }
    (void)url.queryItems();
    (void)url.user();
    (void)url.password();
    const auto rebuilt = url.withQueryItems(url.queryItems());
    if (!qp::URL::parse(rebuilt.absoluteString())) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto url = qp::URL::parse(text)) {
        checkStable(*url);
    }
    static const auto base = qp::URL::parse("https://user@host.example:8443/a/b/c?q=1#f");
    if (const auto resolved = base->resolve(text)) {
        checkStable(*resolved);
    }
    return 0;
}
