/*
 * Builds the SASL XOAUTH2 initial response: user and bearer token joined by ^A separators, ended
 * by two ^A, then base64-encoded.
 */
#include "provider/MailAuth.hpp"

#include "util/Base64.hpp"

namespace qp {

std::string MailAuth::xoauth2(std::string_view user, std::string_view accessToken) {
    std::string response;
    response.reserve(user.size() + accessToken.size() + 22);
    response += "user=";
    response += user;
    response += '\x01';
    response += "auth=Bearer ";
    response += accessToken;
    response += "\x01\x01";
    return base64::encode(response);
}

} // namespace qp
