#pragma once

#include "net/HTTPRequest.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// The secrets of one request or of one mail session, and every text a server
// sends back cleaned of them. A request's secrets are the credentials of its
// Authorization header, the password of its URL, and the values of secret
// fields (tokens, client secret, code, PKCE verifier, password) in its query
// or form body; a session adds its password, token and sign-in blobs as it
// uses them. A server may echo any of them in an answer, plain or written
// another way; before such text goes into an error each is replaced by "…":
// as sent, percent-encoded, with JSON escapes (any mix of "\/" and "\uXXXX"),
// as hexadecimal digits (either case), and in base64 (standard or URL
// alphabet, alone or at any alignment inside a longer base64 text). A text
// that still holds a secret once its lines are joined (line breaks and the
// blanks beside them taken out: a secret split over two lines) cannot be
// cleaned reliably and is withheld whole. Values under four bytes are left
// alone: no issued credential is that short, and they would garble ordinary
// words.
class RequestSecrets {
public:
    // What stands for a server's text that was withheld.
    static constexpr std::string_view withheld =
        "(the server's text is not shown: it repeated a password or token)";

    // No secrets yet; a session adds them as it sends them.
    RequestSecrets() = default;
    explicit RequestSecrets(const HTTPRequest& request);

    // One more secret, in every form above.
    void add(std::string_view secret);

    // The text with every secret replaced, or `withheld`.
    std::string redact(std::string_view text) const;

    // The first `limit` bytes of the text with every secret replaced; a
    // secret that starts within them is replaced whole, even where it runs
    // past the limit, so that no piece of it is left at the cut. `withheld`
    // when what would be shown still holds a secret.
    std::string redactPrefix(std::string_view text, std::size_t limit) const;

    // The form and query fields whose values are secrets.
    static bool isSecretField(std::string_view name);

private:
    void addSpelling(std::vector<std::string>& into, std::string spelling);

    // Forms that survive decoding the text's escapes (the secret itself and
    // its base64 forms), and forms matched only as written (percent-encoded,
    // slashes escaped); each longest first so that a longer one is never cut
    // short by a shorter one it contains.
    std::vector<std::string> decodedForms_;
    std::vector<std::string> writtenForms_;
};

} // namespace qp
