/*
 * Opens and signs in an IMAP connection. connect() gets a transport from the factory, reads the
 * greeting, and upgrades with STARTTLS unless TLS is implicit. It then signs in with a password or
 * an OAuth token and asks CAPABILITY only where no answer carried the list. Each step chooses its
 * mechanism from capabilities_, so it relies on the step before having refreshed that set. Every
 * password, token and encoded response is added to secrets_ before it is sent, so imapRefusal()
 * can keep them out of quoted server text.
 */
#include "auth/TokenManager.hpp"
#include "imap/IMAPClient.hpp"
#include "imap/IMAPRefusal.hpp"
#include "model/MailError.hpp"
#include "util/Base64.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace qp {

std::unique_ptr<IMAPClient> IMAPClient::connect(const ServerSettings& settings,
                                                const MailAuth& auth,
                                                const MailTransportFactory& factory) {
    // Without implicit TLS, startTLS() always runs before sign-in and throws when it is not
    // offered, so credentials are never sent over the unupgraded stream.
    const bool implicitTLS = settings.imapSecurity == ConnectionSecurity::tls;
    std::shared_ptr<MailTransport> transport =
        factory(settings.imapHost,
                // A port beyond int's range must not wrap around onto a real
                // one; the transport refuses it.
                static_cast<int>(std::clamp<std::int64_t>(settings.imapPort, INT_MIN, INT_MAX)),
                implicitTLS);
    auto client = std::make_unique<IMAPClient>(transport);
    try {
        if (!client->readGreeting()) {
            client->capability();
        }
        if (!implicitTLS) {
            client->startTLS(settings.imapHost);
        }
        // told is whether the sign-in's OK carried capabilities. If it did not, they are asked
        // again rather than keeping the list from before sign-in.
        const bool told = auth.kind() == MailAuth::Kind::password
                              ? client->login(settings.username, auth.passwordText())
                              : client->authenticateXOAUTH2(settings.username, auth.tokenManager());
        if (!told) {
            client->capability();
        }
    } catch (...) {
        // Any failure closes the transport and is rethrown unchanged.
        transport->close();
        throw;
    }
    return client;
}

bool IMAPClient::takeCapabilities(const IMAPResponse& response) {
    std::set<std::string> found;
    if (response.kind == IMAPResponse::Kind::untagged && response.status() == "CAPABILITY") {
        for (std::size_t i = 1; i < response.values.size(); ++i) {
            if (const auto text = response.values[i].text()) {
                found.insert(imapUpper(*text));
            }
        }
        capabilities_ = std::move(found);
        return true;
    }
    // "OK [CAPABILITY IMAP4rev1 SASL-IR ...] text": the code is one atom.
    const std::string code = response.upperText(1);
    // The character test rejects codes such as "[CAPABILITYX" that only begin with the name.
    if (!code.starts_with("[CAPABILITY") ||
        (code.size() > 11 && code[11] != ' ' && code[11] != ']')) {
        return false;
    }
    const std::size_t end = std::min(code.find(']'), code.size());
    // For "[CAPABILITY IMAP4REV1 SASL-IR]" the scan starts at the space after the name and yields
    // "IMAP4REV1" and "SASL-IR". The words are already upper-cased by upperText().
    for (std::size_t at = 11; at < end;) {
        const std::size_t next = std::min(code.find(' ', at), end);
        if (next > at) {
            found.insert(code.substr(at, next - at));
        }
        at = next + 1;
    }
    capabilities_ = std::move(found);
    return true;
}

bool IMAPClient::takeCapabilities(const Completion& completion) {
    // An untagged CAPABILITY response is preferred over a code in the tagged completion.
    for (const auto& response : completion.untagged) {
        if (response.status() == "CAPABILITY") {
            return takeCapabilities(response);
        }
    }
    return takeCapabilities(completion.tagged);
}

bool IMAPClient::readGreeting() {
    const IMAPResponse greeting = [&] {
        try {
            // The greeting is a single line read directly, not through command(), so read failures
            // must mark the client dead here.
            return IMAPResponse::parse(reader_.readLine());
        } catch (...) {
            markDead();
            throw;
        }
    }();
    const std::string status = greeting.status();
    if (status != "OK" && status != "PREAUTH") {
        markDead();
        throw MailError::protocolError("The IMAP server refused the connection.");
    }
    return takeCapabilities(greeting);
}

void IMAPClient::capability() {
    std::set<std::string> found;
    for (const auto& response : command({IMAPArg::text("CAPABILITY")})) {
        if (response.status() != "CAPABILITY") {
            continue;
        }
        for (std::size_t i = 1; i < response.values.size(); ++i) {
            if (const auto text = response.values[i].text()) {
                found.insert(imapUpper(*text));
            }
        }
    }
    // The whole set is replaced, and it ends empty when no CAPABILITY response came.
    capabilities_ = std::move(found);
}

void IMAPClient::startTLS(const std::string& host) {
    if (!hasCapability("STARTTLS")) {
        throw MailError::unsupported(host +
                                     " doesn't offer STARTTLS. Try SSL/TLS (usually port 993).");
    }
    command({IMAPArg::text("STARTTLS")});
    // Anything already buffered arrived in the clear and could be an
    // attacker's injected answer to what we send over TLS.
    if (!reader_.buffer().empty()) {
        markDead();
        throw MailError::protocolError("Unexpected data before TLS.");
    }
    try {
        // The transport is upgraded only after the server's OK, since command() throws on a
        // refusal.
        reader_.transport().startTLS();
    } catch (...) {
        markDead();
        throw;
    }
    // Capabilities heard before the handshake are replaced by those sent over TLS.
    capability();
}

bool IMAPClient::login(const std::string& user, const std::string& password) {
    Completion completion;
    secrets_.add(password);
    if (hasCapability("AUTH=PLAIN")) {
        std::string plain;
        // SASL PLAIN is an empty authorization name, NUL, user, NUL, password. User "a" and
        // password "b" encode as "AGEAYg==".
        plain += '\0';
        plain += user;
        plain += '\0';
        plain += password;
        const std::string response = base64::encode(plain);
        secrets_.add(response);
        // With SASL-IR the response rides on the command line. Otherwise it is written as the
        // continuation the server asks for.
        completion = hasCapability("SASL-IR")
                         ? run({IMAPArg::text("AUTHENTICATE PLAIN " + response)}, std::nullopt)
                         : run({IMAPArg::text("AUTHENTICATE PLAIN")}, response + "\r\n");
    } else if (hasCapability("LOGINDISABLED")) {
        throw MailError::unsupported("The server doesn't accept password sign-in.");
    } else {
        // The quoted form is added as well, because escaping can make its bytes differ from the
        // raw password.
        secrets_.add(IMAPArg::quoted(password).bytes);
        completion = run({IMAPArg::text("LOGIN "), IMAPArg::quoted(user), IMAPArg::text(" "),
                          IMAPArg::quoted(password)},
                         std::nullopt);
    }
    const std::string status = completion.tagged.status();
    if (status == "OK") {
        return takeCapabilities(completion);
    }
    // Only a NO means bad credentials. BAD or any other status becomes a refusal quoting the
    // server's text.
    if (status == "NO") {
        throw MailError::notSignedIn();
    }
    throw imapRefusal(completion.text, secrets_);
}

bool IMAPClient::authenticateXOAUTH2(const std::string& user, TokenManager& tokens) {
    if (!hasCapability("AUTH=XOAUTH2")) {
        throw MailError::unsupported("The server doesn't accept OAuth sign-in.");
    }
    // Attempt 1 uses the token as TokenManager holds it, and attempt 2 forces a refresh. The loop
    // leaves only by return or throw.
    for (int attempt = 1;; ++attempt) {
        const std::string token = tokens.accessToken(attempt > 1);
        const std::string response = MailAuth::xoauth2(user, token);
        secrets_.add(token);
        secrets_.add(response);
        // A refusal's continuation is answered with an empty line either way.
        const Completion completion =
            hasCapability("SASL-IR")
                ? run({IMAPArg::text("AUTHENTICATE XOAUTH2 " + response)}, std::nullopt)
                : run({IMAPArg::text("AUTHENTICATE XOAUTH2")}, response + "\r\n");
        const std::string status = completion.tagged.status();
        if (status == "OK") {
            return takeCapabilities(completion);
        }
        if (status != "NO") {
            throw imapRefusal(completion.text, secrets_);
        }
        // A rejected token may just have expired early: one forced refresh.
        if (attempt > 1) {
            throw MailError::notSignedIn();
        }
    }
}

} // namespace qp
