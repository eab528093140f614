/*
 * Gives each test its own Dovecot server and a way to reach it. SetUp starts the server with
 * whatever options() returns, which a subclass can override. The factory trusts the one CA shared
 * by the whole program. settings() builds connection settings from the running server, and
 * signIn() connects with password auth through factory. Both use server, so they may only be
 * called after SetUp.
 */
#pragma once

#include "imap/IMAPClient.hpp"
#include "net/MailTransports.hpp"
#include "support/DovecotServer.hpp"
#include "support/TestCertificates.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace qp::test {

// The test CA, made once per program.
inline const TestCertificates& sharedCertificates() {
    // A function-local static is built on the first call and kept until exit, so every server
    // certificate and every client factory share one CA.
    static const TestCertificates certificates;
    return certificates;
}

// A Dovecot per test with the fixture's options, and a client factory that
// trusts the test CA.
class DovecotTest : public ::testing::Test {
protected:
    virtual DovecotServer::Options options() const { return {}; }

    void SetUp() override {
        server = std::make_unique<DovecotServer>(sharedCertificates(), options());
    }

    ServerSettings settings(ConnectionSecurity security = ConnectionSecurity::tls,
                            const std::string& host = "127.0.0.1") const {
        ServerSettings s;
        s.username = server->user();
        s.imapHost = host;
        // For example, tls picks server->tlsPort(), and any other security picks plainPort(),
        // where the client upgrades the link itself.
        s.imapPort = security == ConnectionSecurity::tls ? server->tlsPort() : server->plainPort();
        s.imapSecurity = security;
        return s;
    }

    std::unique_ptr<IMAPClient> signIn(ConnectionSecurity security = ConnectionSecurity::tls) {
        return IMAPClient::connect(settings(security), MailAuth::password(server->password()),
                                   factory);
    }

    MailTransportFactory factory =
        MailTransports::trusting(sharedCertificates().caCertificate().string());
    std::unique_ptr<DovecotServer> server;
};

} // namespace qp::test
