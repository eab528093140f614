#pragma once

#include "net/HTTPRequest.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// The secrets one request carries: the credentials of its Authorization
// header, the password of its URL, and the values of secret fields (tokens,
// client secret, code, PKCE verifier, password) in its query or form body.
// A server may echo any of them back in an error answer; before such text goes
// into an error, each is replaced by "…", also where it appears percent-encoded
// or with JSON's escaped slashes. Values under four bytes are left alone: no
// issued credential is that short, and they would garble ordinary words.
class RequestSecrets {
public:
    explicit RequestSecrets(const HTTPRequest& request);

    // The text with every secret replaced.
    std::string redact(std::string_view text) const;

    // The first `limit` bytes of the text with every secret replaced; a
    // secret that starts within them is replaced whole, even where it runs
    // past the limit, so that no piece of it is left at the cut.
    std::string redactPrefix(std::string_view text, std::size_t limit) const;

    // The form and query fields whose values are secrets.
    static bool isSecretField(std::string_view name);

private:
    void add(std::string_view secret);

    // Every spelling of every secret, longest first so that a longer one is
    // never cut short by a shorter one it contains.
    std::vector<std::string> spellings_;
};

} // namespace qp
