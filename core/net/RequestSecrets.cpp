#include "net/RequestSecrets.hpp"

#include "util/Base64.hpp"
#include "util/PercentEncoding.hpp"
#include "util/URL.hpp"
#include "util/UnicodeText.hpp"

#include <algorithm>
#include <array>

namespace qp {

namespace {

constexpr std::string_view replacement = "\u2026";
constexpr std::size_t minimumSecretBytes = 4;

// Splits "a=1&b=2" (a query or a form body) and hands on each name and
// value, percent-decoded where that decodes, as written otherwise.
template <typename Visit> void forEachField(std::string_view fields, Visit visit) {
    while (!fields.empty()) {
        const auto amp = fields.find('&');
        const std::string_view item = fields.substr(0, amp);
        if (const auto eq = item.find('='); eq != std::string_view::npos) {
            const std::string_view rawName = item.substr(0, eq);
            const std::string_view rawValue = item.substr(eq + 1);
            const std::string name = percent::decodeStrict(rawName).value_or(std::string(rawName));
            visit(name, rawValue);
        }
        if (amp == std::string_view::npos) {
            break;
        }
        fields.remove_prefix(amp + 1);
    }
}

} // namespace

bool RequestSecrets::isSecretField(std::string_view name) {
    static constexpr std::array<std::string_view, 12> names{
        "access_token", "refresh_token", "id_token", "token",     "client_secret",
        "code",         "code_verifier", "password", "assertion", "client_assertion",
        "device_code",  "key",
    };
    const std::string lower = text::asciiLowercased(name);
    return std::find(names.begin(), names.end(), lower) != names.end();
}

RequestSecrets::RequestSecrets(const HTTPRequest& request) {
    for (const auto& [name, value] : request.headers) {
        if (!text::equalsIgnoringAsciiCase(name, "Authorization") &&
            !text::equalsIgnoringAsciiCase(name, "Proxy-Authorization")) {
            continue;
        }
        add(value);
        // "Bearer <token>", "Basic <base64 of user:password>".
        const auto space = value.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        const std::string_view credentials =
            text::trimmedSpacesAndTabsView(std::string_view(value).substr(space + 1));
        add(credentials);
        if (text::equalsIgnoringAsciiCase(std::string_view(value).substr(0, space), "Basic")) {
            if (const auto decoded = base64::decode(credentials)) {
                add(*decoded);
                if (const auto colon = decoded->find(':'); colon != std::string::npos) {
                    add(std::string_view(*decoded).substr(colon + 1));
                }
            }
        }
    }
    const auto addField = [this](std::string_view name, std::string_view rawValue) {
        if (isSecretField(name)) {
            add(rawValue);
            if (const auto decoded = percent::decodeStrict(rawValue)) {
                add(*decoded);
            }
        }
    };
    if (const auto url = URL::parse(request.url)) {
        if (const auto password = url->password()) {
            add(*password);
        }
        if (const auto& query = url->query()) {
            forEachField(*query, addField);
        }
    }
    forEachField(request.body, addField);
    std::sort(spellings_.begin(), spellings_.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    spellings_.erase(std::unique(spellings_.begin(), spellings_.end()), spellings_.end());
}

void RequestSecrets::add(std::string_view secret) {
    // A value this short is no credential anyone issues, and replacing it
    // would garble every word that contains it.
    if (secret.size() < minimumSecretBytes) {
        return;
    }
    spellings_.emplace_back(secret);
    // As a form body or query writes it, and as JSON may escape it.
    spellings_.push_back(percent::encode(secret, percent::isUnreserved));
    if (secret.find('/') != std::string_view::npos) {
        std::string escaped;
        for (char c : secret) {
            if (c == '/') {
                escaped.push_back('\\');
            }
            escaped.push_back(c);
        }
        spellings_.push_back(std::move(escaped));
    }
}

std::string RequestSecrets::redactPrefix(std::string_view text, std::size_t limit) const {
    std::string out;
    std::size_t i = 0;
    while (i < text.size() && i < limit) {
        const auto found =
            std::find_if(spellings_.begin(), spellings_.end(), [&](const std::string& secret) {
                return text.substr(i).starts_with(secret);
            });
        if (found != spellings_.end()) {
            out.append(replacement);
            i += found->size();
        } else {
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

std::string RequestSecrets::redact(std::string_view text) const {
    return redactPrefix(text, text.size());
}

} // namespace qp
