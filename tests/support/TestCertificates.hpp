#pragma once

#include "support/TempDir.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace qp::test {

// A certificate authority made at test time with the openssl command, and
// server certificates signed by it, all in a private temporary folder.
class TestCertificates {
public:
    struct Pair {
        std::filesystem::path certificate; // PEM
        std::filesystem::path key;         // PEM, unencrypted
    };

    // Makes the CA and a server certificate for localhost, 127.0.0.1 and ::1.
    TestCertificates();

    const std::filesystem::path& caCertificate() const { return caCertificate_; }
    // The certificate for the loopback names.
    const Pair& server() const { return server_; }

    // Issues a further server certificate signed by this CA. dnsNames and
    // ipAddresses become the subject alternative names.
    Pair issue(const std::string& name, const std::vector<std::string>& dnsNames,
               const std::vector<std::string>& ipAddresses) const;

private:
    TempDir dir_;
    std::filesystem::path caCertificate_;
    std::filesystem::path caKey_;
    Pair server_;
};

} // namespace qp::test
