#include "smtp/SMTPClient.hpp"

#include "model/MailError.hpp"
#include "util/UnicodeText.hpp"

#include <algorithm>
#include <climits>
#include <functional>
#include <string_view>
#include <utility>

namespace qp {

namespace {

// The client names itself by an address literal, never by a host name that
// could identify the machine.
constexpr std::string_view ehlo = "EHLO [127.0.0.1]";

// The first AUTH line's pieces ("AUTH", then the mechanisms); empty when the
// server offers none. Names are matched whole and without regard to case.
std::vector<std::string_view> mechanismsOf(const std::vector<std::string>& ehloLines) {
    std::vector<std::string_view> pieces;
    for (const std::string_view line : ehloLines) {
        if (!text::equalsIgnoringAsciiCase(line.substr(0, 4), "AUTH")) {
            continue;
        }
        std::size_t start = 0;
        while (start <= line.size()) {
            const std::size_t end = std::min(line.find(' ', start), line.size());
            if (end > start) {
                pieces.push_back(line.substr(start, end - start));
            }
            start = end + 1;
        }
        break;
    }
    return pieces;
}

// Closes the connection on every way out of a conversation.
class ConnectionCloser {
public:
    explicit ConnectionCloser(std::shared_ptr<MailTransport> transport)
        : transport_(std::move(transport)) {}
    ~ConnectionCloser() { transport_->close(); }
    ConnectionCloser(const ConnectionCloser&) = delete;
    ConnectionCloser& operator=(const ConnectionCloser&) = delete;

private:
    std::shared_ptr<MailTransport> transport_;
};

// A failure of the connection names the outgoing server, so the user knows
// which of the account's two servers failed; other errors pass unchanged.
[[noreturn]] void rethrowNamingServer(const std::string& host) {
    try {
        throw;
    } catch (const MailError& error) {
        if (error.kind() != MailError::Kind::protocolError) {
            throw;
        }
        static constexpr std::pair<std::string_view, std::string_view> connectionFailures[] = {
            {"The server stopped responding.", " stopped responding."},
            {"The server closed the connection.", " closed the connection."},
            {"The server is answering too slowly.", " is answering too slowly."},
        };
        for (const auto& [detail, ending] : connectionFailures) {
            if (error.detail() == detail) {
                throw MailError::protocolError(error.detail(), "The outgoing mail server " + host +
                                                                   std::string(ending));
            }
        }
        throw;
    }
}

// Connects, greets, secures and signs in; runs `signedIn`; says goodbye.
void converseWith(const ServerSettings& settings, const MailAuth& auth,
                  const MailTransportFactory& factory,
                  const std::function<void(SMTPClient::Session&)>& signedIn) {
    const bool implicitTLS = settings.smtpSecurity == ConnectionSecurity::tls;
    // A port beyond int's range must not wrap around onto a real one.
    const int port =
        static_cast<int>(std::clamp<std::int64_t>(settings.smtpPort, INT_MIN, INT_MAX));
    const std::shared_ptr<MailTransport> transport = factory(settings.smtpHost, port, implicitTLS);
    const ConnectionCloser closer(transport);
    SMTPClient::Session session(transport);

    session.expect({220});
    auto capabilities = session.command(ehlo, {250});
    if (settings.smtpSecurity == ConnectionSecurity::startTLS) {
        const bool offered =
            std::any_of(capabilities.begin(), capabilities.end(), [](const std::string& line) {
                return text::equalsIgnoringAsciiCase(line, "STARTTLS");
            });
        if (!offered) {
            throw MailError::unsupported(
                settings.smtpHost + " doesn't offer STARTTLS. Try SSL/TLS (usually port 465).");
        }
        session.command("STARTTLS", {220});
        // Anything already received was sent before the handshake and would
        // be read as if it had come through TLS.
        if (!session.reader().buffer().empty()) {
            throw MailError::protocolError("Unexpected data before TLS.");
        }
        transport->startTLS();
        capabilities = session.command(ehlo, {250});
    }

    const auto mechanisms = mechanismsOf(capabilities);
    const auto offered = [&mechanisms](std::string_view name) {
        return std::any_of(mechanisms.begin(), mechanisms.end(), [name](std::string_view piece) {
            return text::equalsIgnoringAsciiCase(piece, name);
        });
    };
    if (auth.kind() == MailAuth::Kind::oauth) {
        session.authenticateXOAUTH2(settings, auth.tokenManager(), offered("XOAUTH2"));
    } else {
        session.authenticatePassword(settings, auth.passwordText(), offered("PLAIN"),
                                     offered("LOGIN"));
    }

    signedIn(session);

    // The work is done: a server that refuses QUIT or hangs up instead
    // changes nothing.
    try {
        session.command("QUIT", {221});
    } catch (...) {
    }
}

void converse(const ServerSettings& settings, const MailAuth& auth,
              const MailTransportFactory& factory,
              const std::function<void(SMTPClient::Session&)>& signedIn) {
    try {
        converseWith(settings, auth, factory, signedIn);
    } catch (...) {
        rethrowNamingServer(settings.smtpHost);
    }
}

} // namespace

void SMTPClient::verify(const ServerSettings& settings, const MailAuth& auth,
                        const MailTransportFactory& factory) {
    converse(settings, auth, factory, [](Session&) {});
}

void SMTPClient::send(const ServerSettings& settings, const MailAuth& auth,
                      const MailTransportFactory& factory, const std::string& sender,
                      const std::vector<std::string>& recipients, std::string_view message) {
    converse(settings, auth, factory,
             [&](Session& session) { session.deliver(sender, recipients, message); });
}

} // namespace qp
