#pragma once

#include "support/PythonPeer.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace qp::test {

// A real SMTP submission server (aiosmtpd under /usr/bin/python3, the script
// tests/peers/smtp_server.py) on three ephemeral loopback ports, recording
// exactly what arrives. Every connection must sign in before MAIL FROM.
//
//   startTLSPort(): plain at first, STARTTLS required before anything else;
//                   AUTH is offered only after it
//   tlsPort():      implicit TLS from the first byte; AUTH offered at once
//   plainPort():    no TLS at all, so no AUTH and no mail
//
// The certificate is for localhost, 127.0.0.1 and ::1, signed by the CA of
// caCertificate(). Thread-safe; the process ends with the object.
class SMTPTestServer {
public:
    struct Options {
        // Users and passwords that AUTH PLAIN and AUTH LOGIN accept; anything
        // else is answered 535.
        std::map<std::string, std::string> passwords;
        // Access tokens that AUTH XOAUTH2 accepts per user. Any other token is
        // answered like the big services do: 334 with a base64 JSON error
        // challenge, then 535 after the client's empty line.
        std::map<std::string, std::vector<std::string>> oauthTokens;
        // The mechanisms offered in the EHLO reply's AUTH line (always in the
        // order LOGIN PLAIN XOAUTH2); empty offers no AUTH line at all.
        std::vector<std::string> mechanisms{"PLAIN", "LOGIN", "XOAUTH2"};
        // Recipients that RCPT TO refuses with 550.
        std::vector<std::string> refusedRecipients;
    };

    // One accepted message.
    struct Message {
        int connection = 0;
        std::string sender;                  // MAIL FROM
        std::vector<std::string> recipients; // accepted RCPT TO, in order, duplicates kept
        std::string data;                    // DATA as received, dot-unstuffed, CRLF kept
        std::string login;                   // the user it was signed in as
    };
    // One command line the server read (not the lines inside DATA or an AUTH
    // exchange): "MAIL", "FROM:<a@b>".
    struct Command {
        int connection = 0;
        std::string verb;
        std::string argument;
    };
    // One AUTH attempt, as the server decoded it.
    struct Authentication {
        int connection = 0;
        std::string mechanism;
        std::string user;
        std::string secret; // password or access token
        bool accepted = false;
    };

    // certificates: the CA and server certificate to use; when null the
    // server makes its own.
    SMTPTestServer();
    explicit SMTPTestServer(Options options, const TestCertificates* certificates = nullptr);
    ~SMTPTestServer();
    SMTPTestServer(const SMTPTestServer&) = delete;
    SMTPTestServer& operator=(const SMTPTestServer&) = delete;

    int startTLSPort() const { return startTLSPort_; }
    int tlsPort() const { return tlsPort_; }
    int plainPort() const { return plainPort_; }
    const std::filesystem::path& caCertificate() const;

    // What has arrived so far.
    std::vector<Message> messages();
    std::vector<Command> commands();
    std::vector<Command> commands(int connection);
    std::vector<Authentication> authentications();
    // Connections accepted so far; connections are numbered from 1 in that order.
    int connections();
    // Connections the peer (or the server) has closed.
    int closedConnections();

    // Wait until at least `count` messages have arrived, or connections have
    // been closed; false when the time-out passes first.
    bool waitForMessages(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool waitForClosedConnections(int count,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    void readEvents();
    // Ends the script and the reader; safe to call twice.
    void stop();
    template <typename Ready> bool waitUntil(std::chrono::milliseconds timeout, Ready ready);

    TempDir dir_;
    std::optional<TestCertificates> ownCertificates_;
    const TestCertificates* certificates_;
    PythonPeer peer_;
    std::thread reader_;

    std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false; // the script's output has ended
    int startTLSPort_ = 0;
    int tlsPort_ = 0;
    int plainPort_ = 0;
    int connections_ = 0;
    int closed_ = 0;
    std::vector<Message> messages_;
    std::vector<Command> commands_;
    std::vector<Authentication> authentications_;
};

} // namespace qp::test
