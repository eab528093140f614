#include "auth/TokenManager.hpp"
#include "model/MailError.hpp"
#include "smtp/SMTPClient.hpp"
#include "util/Base64.hpp"
#include "util/Graphemes.hpp"
#include "util/Utf8.hpp"

#include <algorithm>
#include <charconv>

namespace qp {

namespace {

// The codes by which a server refuses the credentials themselves (RFC 4954
// section 6): invalid, too weak for this mechanism, or required first. Other
// failures (454 and the like are temporary) are the server's trouble, not a
// reason to ask the user to sign in again.
bool isAuthenticationRefusal(std::int64_t code) {
    return code == 535 || code == 534 || code == 530;
}

bool accepts(std::initializer_list<int> accepted, std::int64_t code) {
    return std::find(accepted.begin(), accepted.end(), code) != accepted.end();
}

// The length of the enhanced status code ("5.7.1 ") a reply line starts
// with, or 0.
std::size_t statusCodeLength(std::string_view line) {
    if (line.size() < 2 || (line[0] != '2' && line[0] != '4' && line[0] != '5') || line[1] != '.') {
        return 0;
    }
    std::size_t at = 2;
    for (int part = 0; part < 2; ++part) {
        const std::size_t digits = at;
        while (at < line.size() && at - digits < 3 && line[at] >= '0' && line[at] <= '9') {
            ++at;
        }
        if (at == digits || at == line.size() || line[at] != (part == 0 ? '.' : ' ')) {
            return 0;
        }
        ++at;
    }
    return at;
}

// The server's code and text as an error, without any secret the session
// has sent: a server that echoes a command, or quotes the password in a later
// refusal, must not put it in front of the user.
MailError serverSaid(const SMTPClient::Reply& reply, const RequestSecrets& secrets) {
    // Cleaned as separate lines, so that a secret split over two of them is
    // seen as such; shown on one.
    std::string joined;
    for (const auto& line : reply.lines) {
        if (&line != &reply.lines.front()) {
            joined += '\n';
        }
        joined += line;
    }
    // A server that starts every line with its status code still splits a
    // secret over two lines when it quotes it.
    std::string bare;
    for (const auto& line : reply.lines) {
        bare += std::string_view(line).substr(statusCodeLength(line));
        bare += '\n';
    }
    joined = secrets.redact(bare) == RequestSecrets::withheld
                 ? std::string(RequestSecrets::withheld)
                 : secrets.redact(joined);
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    joined.resize(text::prefixOfCharacters(joined, SMTPClient::Limits::maxErrorTextCharacters));
    return MailError::protocolError("The mail server said: " + std::to_string(reply.code) + " " +
                                    joined);
}

MailError unexpectedReply() {
    return MailError::protocolError("Unexpected SMTP reply.");
}

// A reply code: an optional sign, then digits only.
std::int64_t parseCode(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw unexpectedReply();
    }
    std::int64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return negative ? -value : value;
}

} // namespace

void SMTPClient::Session::writeLine(std::string_view line) {
    std::string bytes;
    bytes.reserve(line.size() + 2);
    bytes.append(line).append("\r\n");
    // Each line is a command of its own, or the next step of AUTH.
    reader_.transport().beginCommand();
    reader_.transport().write(bytes);
}

std::vector<std::string> SMTPClient::Session::command(std::string_view line,
                                                      std::initializer_list<int> accepted) {
    if (line.find_first_of("\r\n") != std::string_view::npos) {
        throw MailError::protocolError("Invalid SMTP command.");
    }
    writeLine(line);
    return expect(accepted);
}

std::vector<std::string> SMTPClient::Session::expect(std::initializer_list<int> accepted) {
    auto reply = readReply();
    if (!accepts(accepted, reply.code)) {
        throw serverSaid(reply, secrets_);
    }
    return std::move(reply.lines);
}

SMTPClient::Reply SMTPClient::Session::readReply() {
    Reply reply;
    std::size_t received = 0;
    for (;;) {
        if (received >= Limits::maxReplyBytes) {
            throw MailError::protocolError("SMTP reply too long.");
        }
        std::string bytes;
        try {
            bytes = reader_.readLine(Limits::maxReplyBytes - received);
        } catch (const MailError& error) {
            if (error.detail() == "Server response too long.") {
                throw MailError::protocolError("SMTP reply too long.");
            }
            throw;
        }
        received += bytes.size() + 2;
        const std::string line = utf8::decodeLossy(bytes);
        // Ends of the first four characters; counting is by user-perceived
        // characters, which for the usual ASCII replies are bytes.
        const auto ends = text::graphemeEnds(line, 4);
        if (ends.size() < 3) {
            throw unexpectedReply();
        }
        reply.code = parseCode(std::string_view(line).substr(0, ends[2]));
        if (reply.lines.size() >= Limits::maxReplyLines) {
            throw MailError::protocolError("SMTP reply too long.");
        }
        reply.lines.push_back(ends.size() > 3 ? line.substr(ends[3]) : std::string());
        if (ends.size() == 3) {
            return reply;
        }
        const std::string_view fourth = std::string_view(line).substr(ends[2], ends[3] - ends[2]);
        if (fourth != "-") {
            return reply;
        }
    }
}

void SMTPClient::Session::authenticatePassword(const ServerSettings& settings,
                                               const std::string& password, bool plain,
                                               bool login) {
    // Each step's reply: a refusal of the credentials means signing in again;
    // anything else unexpected is the server's own answer.
    secrets_.add(password);
    const auto step = [&](std::string_view line, int accepted) {
        writeLine(line);
        const auto reply = readReply();
        if (reply.code == accepted) {
            return;
        }
        if (isAuthenticationRefusal(reply.code)) {
            throw MailError::notSignedIn();
        }
        throw serverSaid(reply, secrets_);
    };

    if (plain) {
        std::string credentials;
        credentials.append(1, '\0').append(settings.username).append(1, '\0').append(password);
        const std::string encoded = base64::encode(credentials);
        secrets_.add(encoded);
        step("AUTH PLAIN " + encoded, 235);
    } else if (login) {
        step("AUTH LOGIN", 334);
        step(base64::encode(settings.username), 334);
        step(base64::encode(password), 235);
    } else {
        throw MailError::unsupported(settings.smtpHost + " doesn't accept password sign-in.");
    }
}

void SMTPClient::Session::authenticateXOAUTH2(const ServerSettings& settings, TokenManager& tokens,
                                              bool offered) {
    if (!offered) {
        throw MailError::unsupported(settings.smtpHost + " doesn't accept OAuth sign-in.");
    }
    for (const bool forceRefresh : {false, true}) {
        const std::string token = tokens.accessToken(forceRefresh);
        const std::string initial = MailAuth::xoauth2(settings.username, token);
        secrets_.add(token);
        secrets_.add(initial);
        writeLine("AUTH XOAUTH2 " + initial);
        auto reply = readReply();
        if (reply.code == 334) {
            // The error challenge: an empty line asks for the final verdict.
            writeLine("");
            reply = readReply();
        }
        if (reply.code == 235) {
            return;
        }
        // Only a refused token is worth a refreshed one; any other answer is
        // the server's trouble and a new token would not change it.
        if (!isAuthenticationRefusal(reply.code)) {
            throw serverSaid(reply, secrets_);
        }
    }
    throw MailError::notSignedIn();
}

void SMTPClient::Session::deliver(const std::string& sender,
                                  const std::vector<std::string>& recipients,
                                  std::string_view message) {
    command("MAIL FROM:<" + validateAddress(sender) + ">", {250});
    for (const auto& recipient : recipients) {
        command("RCPT TO:<" + validateAddress(recipient) + ">", {250, 251});
    }
    command("DATA", {354});
    reader_.transport().write(dataBody(message));
    expect({250});
}

} // namespace qp
