#pragma once

#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qp::test {

// A real Dovecot IMAP server for one test, in a temporary folder, on free
// loopback ports: an implicit-TLS listener and a plain one that offers
// STARTTLS, with a certificate from the given test CA. One user with a
// password (passwd-file), mail in Maildir under the folder. Mail processes run
// as an unprivileged system user when the tests run as root (made with
// `useradd -r` on first use). Stopped and removed on destruction.
//
// The listeners answer on 127.0.0.1 and 127.0.0.2. Dovecot treats a
// connection whose two ends have the same address as secure, so over
// 127.0.0.1 plaintext sign-in works without TLS; over 127.0.0.2 (the client
// end is then 127.0.0.1) it is refused until STARTTLS (LOGINDISABLED). The
// certificate names localhost, 127.0.0.1, 127.0.0.2 and ::1.
class DovecotServer {
public:
    enum class Layout {
        // Personal namespace without prefix, "/" as the hierarchy separator.
        standard,
        // Every mailbox under "INBOX." with "." as the separator.
        inboxPrefix,
    };

    struct Options {
        Layout layout = Layout::standard;
        // Sent, Drafts, Junk, Trash and Archive made with special-use flags.
        bool specialUse = true;
        // false: MOVE and UIDPLUS are left out of the capability list.
        bool moveAndUIDPlus = true;
        // false: ESEARCH is left out of the capability list (as it is when
        // moveAndUIDPlus is false).
        bool esearch = true;
        std::string user = "alice@example.test";
        std::string password = "correct horse \"battery\" \\staple";
        // Non-empty: an oauth2 passdb (XOAUTH2, OAUTHBEARER) that checks
        // tokens by POSTing them to this local introspection URL; the
        // introspection answer's "username" names the user. The server holds
        // a sign-in after a refused one for a few seconds.
        std::string oauthIntrospectionURL;
        // The server's certificate; by default one from the given CA for
        // localhost, 127.0.0.1, 127.0.0.2 and ::1.
        std::optional<TestCertificates::Pair> certificate;
        // Non-empty: the user's storage quota over IMAP (Dovecot's quota
        // plugin, a quota_rule storage value such as "1K"); an APPEND past it
        // is refused with NO [OVERQUOTA]. Messages stored by save() are not
        // held to it, so a test can fill the mailbox past it.
        std::string imapQuota;
    };

    explicit DovecotServer(const TestCertificates& certificates, Options options);
    explicit DovecotServer(const TestCertificates& certificates)
        : DovecotServer(certificates, Options{}) {}
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // The implicit-TLS port and the plain (STARTTLS) port.
    int tlsPort() const { return tlsPort_; }
    int plainPort() const { return plainPort_; }
    const std::string& user() const { return options_.user; }
    const std::string& password() const { return options_.password; }
    const Options& options() const { return options_; }
    // The prefix and separator of the layout ("" and "/", or "INBOX." and ".").
    std::string prefix() const;
    std::string separator() const;
    // The server's own log (for failure messages).
    std::string log() const;

    // doveadm against this server; throws with its output when it fails.
    // Returns its standard output.
    std::string doveadm(const std::vector<std::string>& arguments,
                        const std::string& input = {}) const;
    // Stores a message (RFC 5322 text) in a mailbox of the test user.
    void save(const std::string& mailbox, const std::string& message) const;
    // Adds or removes flags ("\\Seen \\Flagged") on a UID in a mailbox.
    void addFlags(const std::string& mailbox, std::int64_t uid, const std::string& flags) const;
    void removeFlags(const std::string& mailbox, std::int64_t uid, const std::string& flags) const;
    // The flags of one message, as doveadm prints them.
    std::string flags(const std::string& mailbox, std::int64_t uid) const;
    // The UIDs in a mailbox, ascending.
    std::vector<std::int64_t> uids(const std::string& mailbox) const;
    // Mailbox names (as the user sees them, UTF-8), as doveadm lists them.
    std::vector<std::string> mailboxes() const;
    void createMailbox(const std::string& name) const;
    void setUIDValidity(const std::string& mailbox, std::uint32_t uidValidity) const;
    // Disconnects every session of the test user.
    void kick() const;
    // Changes the test user's password; sessions already signed in stay.
    void setPassword(const std::string& password);
    // Sign-in attempts the server refused so far, as its log counts them
    // (the log is written a moment after the refusal).
    int refusedSignIns() const;

    // A minimal message with the given subject and body.
    static std::string message(const std::string& subject, const std::string& body = "Hello.\r\n");

private:
    void writeConfig();
    void writePasswords(const std::filesystem::path& file) const;
    bool start();
    void stop() noexcept;

    Options options_;
    TempDir dir_;
    TestCertificates::Pair certificate_;
    std::filesystem::path config_;
    int tlsPort_ = 0;
    int plainPort_ = 0;
    pid_t master_ = -1;
};

} // namespace qp::test
