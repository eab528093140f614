/*
 * Suggests and encodes mail server settings. suggested takes the domain after the address's last
 * at sign and looks it up in a fixed table of provider families. When no family lists the domain,
 * it guesses imap.<domain> and smtp.<domain>, both over TLS, on 993 and 465. The JSON form stores
 * ports as integers and security as its stored string, and decoding rejects an unknown security
 * value.
 */
#include "model/ServerSettings.hpp"

#include "util/Json.hpp"
#include "util/UnicodeText.hpp"

#include <array>

namespace qp {

namespace {

// One provider's mail domains and its IMAP and SMTP endpoints; three domain slots hold every
// family listed.
struct Family {
    std::array<std::string_view, 3> domains; // empty entries unused
    std::string_view imapHost;
    std::int64_t imapPort;
    ConnectionSecurity imapSecurity;
    std::string_view smtpHost;
    std::int64_t smtpPort;
    ConnectionSecurity smtpSecurity;
};

using enum ConnectionSecurity;

// Exact domains only: a subdomain of a listed domain gets the default hosts.
constexpr std::array<Family, 7> families{{
    {{"icloud.com", "me.com", "mac.com"},
     "imap.mail.me.com",
     993,
     tls,
     "smtp.mail.me.com",
     587,
     startTLS},
    {{"gmail.com", "googlemail.com", ""}, "imap.gmail.com", 993, tls, "smtp.gmail.com", 465, tls},
    {{"fastmail.com", "fastmail.fm", ""},
     "imap.fastmail.com",
     993,
     tls,
     "smtp.fastmail.com",
     465,
     tls},
    {{"aol.com", "", ""}, "imap.aol.com", 993, tls, "smtp.aol.com", 465, tls},
    {{"yahoo.com", "ymail.com", "rocketmail.com"},
     "imap.mail.yahoo.com",
     993,
     tls,
     "smtp.mail.yahoo.com",
     465,
     tls},
    {{"zoho.com", "zohomail.com", ""}, "imap.zoho.com", 993, tls, "smtp.zoho.com", 465, tls},
    // A bridge program on the user's own machine.
    {{"proton.me", "protonmail.com", ""}, "127.0.0.1", 1143, startTLS, "127.0.0.1", 1025, startTLS},
}};

std::string mailDomain(std::string_view address) {
    // The last non-empty piece between at signs.
    size_t end = address.size();
    while (end > 0) {
        const size_t at = address.rfind('@', end - 1);
        const size_t start = at == std::string_view::npos ? 0 : at + 1;
        if (end > start) {
            return text::lowercased(address.substr(start, end - start));
        }
        // No at sign remains before end, so nothing is left to search.
        if (at == std::string_view::npos) {
            break;
        }
        end = at;
    }
    return {};
}

} // namespace

// Fixed Outlook hosts for the given username: IMAP over TLS on 993, and SMTP upgraded with
// STARTTLS on 587.
ServerSettings ServerSettings::outlook(std::string username) {
    return ServerSettings{std::move(username),
                          "outlook.office365.com",
                          993,
                          tls,
                          "smtp-mail.outlook.com",
                          587,
                          startTLS};
}

ServerSettings ServerSettings::suggested(std::string_view address) {
    const std::string domain = mailDomain(address);
    for (const Family& family : families) {
        for (std::string_view listed : family.domains) {
            // Empty slots are skipped, so an empty domain never matches a family's unused entry.
            if (!listed.empty() && listed == domain) {
                // The username is the whole address as given, not only the part before the at
                // sign.
                return ServerSettings{
                    std::string(address), std::string(family.imapHost), family.imapPort,
                    family.imapSecurity,  std::string(family.smtpHost), family.smtpPort,
                    family.smtpSecurity};
            }
        }
    }
    return ServerSettings{
        std::string(address), "imap." + domain, 993, tls, "smtp." + domain, 465, tls};
}

Json ServerSettings::toJson() const {
    Json json = Json::object();
    json["username"] = username;
    json["imapHost"] = imapHost;
    json["imapPort"] = imapPort;
    json["imapSecurity"] = connectionSecurity::rawValue(imapSecurity);
    json["smtpHost"] = smtpHost;
    json["smtpPort"] = smtpPort;
    json["smtpSecurity"] = connectionSecurity::rawValue(smtpSecurity);
    return json;
}

namespace {

// Reads a security value by its stored string; anything fromRaw does not accept throws
// JsonDecodeError naming the key.
ConnectionSecurity requireSecurity(const Json& json, std::string_view key) {
    const auto security = connectionSecurity::fromRaw(json::requireString(json, key));
    if (!security) {
        throw JsonDecodeError("The data couldn’t be read: \"" + std::string(key) +
                              "\" is not a known connection security.");
    }
    return *security;
}

} // namespace

// Every key is required, and a missing or mistyped one throws; the values are taken as stored.
ServerSettings ServerSettings::fromJson(const Json& json) {
    json::requireObject(json, "server");
    ServerSettings settings;
    settings.username = json::requireString(json, "username");
    settings.imapHost = json::requireString(json, "imapHost");
    settings.imapPort = json::requireInt64(json, "imapPort");
    settings.imapSecurity = requireSecurity(json, "imapSecurity");
    settings.smtpHost = json::requireString(json, "smtpHost");
    settings.smtpPort = json::requireInt64(json, "smtpPort");
    settings.smtpSecurity = requireSecurity(json, "smtpSecurity");
    return settings;
}

} // namespace qp
