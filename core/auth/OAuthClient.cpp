#include "auth/OAuthClient.hpp"

#include "model/MailError.hpp"
#include "net/RequestSecrets.hpp"
#include "util/Json.hpp"
#include "util/UnicodeText.hpp"

#include <algorithm>

namespace qp {

namespace {

const std::optional<std::string>* firstValue(const std::vector<URL::QueryItem>& items,
                                             std::string_view name) {
    for (const auto& item : items) {
        if (item.name == name) {
            return &item.value;
        }
    }
    return nullptr;
}

// The value of the first item of that name; none when it is missing or was
// written without "=".
std::optional<std::string> parameter(const std::vector<URL::QueryItem>& items,
                                     std::string_view name) {
    const auto* value = firstValue(items, name);
    return value != nullptr ? *value : std::nullopt;
}

// The entries with one space between each two, empty entries included.
std::string joinedWithSpaces(const std::vector<std::string>& entries) {
    std::string joined;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            joined += ' ';
        }
        joined += entries[i];
    }
    return joined;
}

// The error body of RFC 6749 section 5.2, or none when the body is not one.
struct ErrorResponse {
    std::string error;
    std::optional<std::string> description;
};

std::optional<ErrorResponse> decodeError(std::string_view body) {
    try {
        const Json object = json::parse(body, json::Selection{{"error", "error_description"}});
        json::requireObject(object, "ErrorResponse");
        return ErrorResponse{json::requireString(object, "error"),
                             json::optionalString(object, "error_description")};
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

} // namespace

URL OAuthClient::authorizationURL(const PKCE& pkce,
                                  const std::optional<std::string>& loginHint) const {
    const std::string scope = joinedWithSpaces(config_.scopes);
    std::vector<URL::QueryItem> items{
        {"client_id", config_.clientID},   {"redirect_uri", config_.redirectURI},
        {"response_type", "code"},         {"scope", scope},
        {"state", pkce.state()},           {"code_challenge", pkce.challenge()},
        {"code_challenge_method", "S256"},
    };
    if (loginHint) {
        items.push_back({"login_hint", *loginHint});
    }
    for (const auto& [key, value] : config_.extraAuthorizeParams) {
        items.push_back({key, value});
    }
    return config_.authorizeURL.withQueryItems(items);
}

std::string OAuthClient::authorizationCode(std::string_view callbackURL, const PKCE& pkce) const {
    const auto url = URL::parse(callbackURL);
    if (!url || url->scheme() != text::asciiLowercased(config_.callbackScheme())) {
        throw MailError::authFailed("Unexpected redirect");
    }
    const auto items = url->queryItems();
    // The state is checked before anything else in the redirect is believed:
    // a forged redirect must not get to show its own error text (RFC 6749
    // section 10.12).
    const auto state = parameter(items, "state");
    if (!state || *state != pkce.state()) {
        throw MailError::authFailed("State mismatch (possible CSRF)");
    }
    if (const auto error = parameter(items, "error")) {
        if (*error == "access_denied") {
            throw MailError::cancelled();
        }
        throw MailError::authFailed(parameter(items, "error_description").value_or(*error));
    }
    const auto code = parameter(items, "code");
    if (!code || code->empty()) {
        throw MailError::authFailed("No authorization code");
    }
    return *code;
}

TokenSet OAuthClient::exchange(const std::string& code, const PKCE& pkce) const {
    std::map<std::string, std::string> form{
        {"grant_type", "authorization_code"},  {"code", code},
        {"redirect_uri", config_.redirectURI}, {"client_id", config_.clientID},
        {"code_verifier", pkce.verifier()},
    };
    if (!config_.clientSecret.empty()) {
        form["client_secret"] = config_.clientSecret;
    }
    return tokenRequest(form, std::nullopt);
}

TokenSet OAuthClient::refresh(const std::string& refreshToken) const {
    std::map<std::string, std::string> form{
        {"grant_type", "refresh_token"},
        {"refresh_token", refreshToken},
        {"client_id", config_.clientID},
    };
    if (!config_.clientSecret.empty()) {
        form["client_secret"] = config_.clientSecret;
    }
    if (config_.provider == ProviderKind::microsoft) {
        // Microsoft issues tokens for one resource at a time; the OpenID
        // scopes would not be granted again on refresh.
        std::vector<std::string> scopes;
        for (const auto& entry : config_.scopes) {
            if (entry.starts_with("https://") || entry == "offline_access") {
                scopes.push_back(entry);
            }
        }
        form["scope"] = joinedWithSpaces(scopes);
    }
    return tokenRequest(form, refreshToken);
}

TokenSet OAuthClient::tokenRequest(const std::map<std::string, std::string>& form,
                                   const std::optional<std::string>& previousRefreshToken) const {
    HTTPRequest request(config_.tokenURL.absoluteString(), "POST");
    request.timeoutSeconds = Limits::tokenRequestTimeout;
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setHeader("Accept", "application/json");
    request.body = SecureHTTP::formBody(form);

    const auto result = http_->data(request);
    const long status = result.response.status;
    if (status < 200 || status > 299) {
        const auto error = decodeError(result.body);
        if (!error) {
            throw MailError::authFailed("HTTP " + std::to_string(status));
        }
        if (error->error == "invalid_grant") {
            throw MailError::notSignedIn();
        }
        // An endpoint that echoes the form would put the client secret, the
        // code, the verifier or the refresh token into the message.
        throw MailError::authFailed(
            RequestSecrets(request).redact(error->description.value_or(error->error)));
    }

    // Only the members read are kept: the answer costs its own size at most.
    const Json object = json::parse(
        result.body, json::Selection{{"access_token", "refresh_token", "expires_in", "id_token"}});
    json::requireObject(object, "TokenResponse");
    TokenSet tokens;
    tokens.accessToken = json::requireString(object, "access_token");
    const auto refreshToken = json::optionalString(object, "refresh_token");
    double expiresIn = Limits::defaultExpiresIn;
    if (json::optionalValue(object, "expires_in") != nullptr) {
        expiresIn =
            std::clamp(json::requireDouble(object, "expires_in"), 0.0, Limits::maxExpiresIn);
    }
    tokens.idToken = json::optionalString(object, "id_token");
    tokens.refreshToken = refreshToken ? refreshToken : previousRefreshToken;
    tokens.expiresAt = Date::now().addingSeconds(expiresIn);
    return tokens;
}

} // namespace qp
