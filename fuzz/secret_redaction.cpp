// libFuzzer target: any server text, cleaned of a secret made from the input,
// never shows that secret plain or as base64, and a cut never leaves more
// than was asked for (bar the replacement mark) or a crash.
#include "net/RequestSecrets.hpp"
#include "util/Base64.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte says how long the secret is (4 to 35 bytes), the second
    // where the text is cut.
    const std::size_t secretSize = 4 + data[0] % 32;
    const std::size_t limit = data[1] * 4;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (rest.size() < secretSize) {
        return 0;
    }
    const std::string_view secret = rest.substr(0, secretSize);
    const std::string_view text = rest.substr(secretSize);

    qp::RequestSecrets secrets;
    secrets.add(secret);
    const std::string shown = secrets.redact(text);
    require(shown.find(secret) == std::string::npos);
    require(shown.find(qp::base64::encode(secret)) == std::string::npos);

    const std::string prefix = secrets.redactPrefix(text, limit);
    require(prefix.find(secret) == std::string::npos);
    require(prefix == qp::RequestSecrets::withheld ||
            prefix.size() <= limit + std::string_view("\u2026").size());
    return 0;
}
