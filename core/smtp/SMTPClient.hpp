#pragma once

#include "model/ServerSettings.hpp"
#include "net/LineReader.hpp"
#include "net/MailTransport.hpp"
#include "net/RequestSecrets.hpp"
#include "provider/MailAuth.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

class TokenManager;

// Mail submission over SMTP for IMAP accounts: EHLO, STARTTLS when the settings
// ask for it, one AUTH exchange (PLAIN, LOGIN or XOAUTH2), then MAIL FROM,
// RCPT TO, DATA and QUIT, one command at a time and no other extension. Every
// call opens its own connection through the factory and closes it on every
// way out; nothing is shared between calls.
class SMTPClient {
public:
    SMTPClient() = delete;

    struct Limits {
        // Lines one reply may have.
        static constexpr std::size_t maxReplyLines = 999;
        // Bytes of one reply, its line ends included: room for the most
        // lines with a short text each, or 32 of RFC 5321's 512-octet lines;
        // far more than any real server's EHLO reply.
        static constexpr std::size_t maxReplyBytes = 16384;
        // Characters of the server's text that an error repeats.
        static constexpr std::size_t maxErrorTextCharacters = 300;
    };

    // One reply: the code of its last line and each line's text after the
    // fourth character.
    struct Reply {
        std::int64_t code = 0;
        std::vector<std::string> lines;
    };

    class Session;

    // Signs in and says goodbye: checks the account's SMTP settings and
    // credential.
    static void verify(const ServerSettings& settings, const MailAuth& auth,
                       const MailTransportFactory& factory);

    // Signs in and submits one message to the envelope recipients, in the
    // order given, duplicates included. The message is the complete RFC 5322
    // text; its headers are not read for recipients.
    static void send(const ServerSettings& settings, const MailAuth& auth,
                     const MailTransportFactory& factory, const std::string& sender,
                     const std::vector<std::string>& recipients, std::string_view message);

    // The address unchanged when it is a local part, one "@" and a domain
    // without white space, line breaks or any of <>,;"()[]\ ; else throws
    // MailError::unsupported.
    static const std::string& validateAddress(const std::string& address);

    // What goes after DATA: every line ending CR LF (a bare LF or a bare CR
    // becomes CR LF), leading dots doubled, and the "." CR LF terminator.
    static std::string dataBody(std::string_view message);
};

// One conversation on one connection.
class SMTPClient::Session {
public:
    explicit Session(std::shared_ptr<MailTransport> transport) : reader_(std::move(transport)) {}

    LineReader& reader() { return reader_; }

    // Writes the line (which must hold no CR or LF) and returns the reply's
    // lines when its code is accepted.
    std::vector<std::string> command(std::string_view line, std::initializer_list<int> accepted);
    // Reads one reply; its lines when its code is accepted, else
    // MailError::protocolError with the server's code and text, cleaned of
    // every secret this session has sent.
    std::vector<std::string> expect(std::initializer_list<int> accepted);
    // Reads one reply; over Limits::maxReplyLines lines or maxReplyBytes is
    // MailError::protocolError "SMTP reply too long.".
    Reply readReply();

    // Signs in with PLAIN when offered, else LOGIN.
    void authenticatePassword(const ServerSettings& settings, const std::string& password,
                              bool plainOffered, bool loginOffered);
    // Up to two XOAUTH2 attempts, the second with a forced token refresh.
    void authenticateXOAUTH2(const ServerSettings& settings, TokenManager& tokens, bool offered);

    void deliver(const std::string& sender, const std::vector<std::string>& recipients,
                 std::string_view message);

private:
    void writeLine(std::string_view line);

    LineReader reader_;
    // The password, token and sign-in blobs sent so far.
    RequestSecrets secrets_;
};

} // namespace qp
