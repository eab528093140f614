// Stored credentials and ID tokens are read from outside data: neither reader
// may crash, and a credential that reads must write back to the same value.
#include "model/TokenSet.hpp"
#include "storage/Credential.hpp"
#include "util/Json.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    qp::TokenSet tokens;
    tokens.idToken = std::string(input);
    const qp::Json claims = tokens.idClaims();
    if (!claims.is_object()) {
        std::abort();
    }

    try {
        const auto credential = qp::Credential::fromJsonText(input);
        if (qp::Credential::fromJsonText(credential.jsonText()) != credential) {
            std::abort();
        }
    } catch (const qp::JsonDecodeError&) {
    }
    return 0;
}
