#pragma once

#include "auth/TokenManager.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace qp {

// How the IMAP and SMTP clients sign in: with a stored password, or with an
// OAuth access token from the account's TokenManager (SASL XOAUTH2). Carries no
// user name: the clients take ServerSettings::username.
class MailAuth {
public:
    enum class Kind { password, oauth };

    static MailAuth password(std::string password) { return MailAuth(std::move(password)); }
    static MailAuth oauth(std::shared_ptr<TokenManager> tokens) {
        return MailAuth(std::move(tokens));
    }

    Kind kind() const {
        return std::holds_alternative<std::string>(value_) ? Kind::password : Kind::oauth;
    }
    // The password; only for Kind::password.
    const std::string& passwordText() const { return std::get<std::string>(value_); }
    // The shared token manager; only for Kind::oauth.
    TokenManager& tokenManager() const { return *std::get<std::shared_ptr<TokenManager>>(value_); }

    // The SASL XOAUTH2 initial client response, base64:
    // "user=" user ^A "auth=Bearer " token ^A ^A.
    static std::string xoauth2(std::string_view user, std::string_view accessToken);

private:
    explicit MailAuth(std::string password) : value_(std::move(password)) {}
    explicit MailAuth(std::shared_ptr<TokenManager> tokens) : value_(std::move(tokens)) {}

    std::variant<std::string, std::shared_ptr<TokenManager>> value_;
};

} // namespace qp
