/*
 * Builds a short-lived certificate authority and server certificates by running the openssl
 * command-line tool in child processes, with every file kept in the object's own temporary folder.
 * The constructor makes the self-signed CA first and then calls issue for the loopback
 * certificate. issue writes an extension file, has openssl make a key and signing request, then
 * signs that request with the CA key. Any openssl run that does not exit with status zero raises
 * std::runtime_error.
 */
#include "support/TestCertificates.hpp"

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace qp::test {

namespace {

// Runs openssl with the arguments, without a shell, its output discarded.
void openssl(const std::vector<std::string>& arguments) {
    // argv points into the strings of `all`, which stay alive in this frame and, after fork, in
    // the child's copy until execvp replaces it.
    std::vector<std::string> all{"openssl"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    // In the child, stdout and stderr are silenced and the process becomes openssl; if exec fails,
    // exit code 127 makes the parent report failure.
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp("openssl", argv.data());
        _exit(127);
    }
    int status = 0;
    // Retries until waitpid succeeds, for example after an interrupting signal.
    while (waitpid(child, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // The message names the subcommand, e.g. "openssl req failed", so arguments must not be
        // empty.
        throw std::runtime_error("openssl " + arguments.front() + " failed");
    }
}

// Each run makes a fresh P-256 EC key; -nodes writes it unencrypted.
const std::vector<std::string> newKey = {"-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes"};

} // namespace

TestCertificates::TestCertificates() {
    caCertificate_ = dir_.path() / "ca.pem";
    caKey_ = dir_.path() / "ca.key";
    std::vector<std::string> arguments{"req", "-x509", "-new"};
    arguments.insert(arguments.end(), newKey.begin(), newKey.end());
    // The CA is valid for two days and carries critical extensions that let it sign certificates
    // and revocation lists.
    arguments.insert(arguments.end(), {"-keyout", caKey_.string(), "-out", caCertificate_.string(),
                                       "-days", "2", "-subj", "/CN=Quillpost Test CA", "-addext",
                                       "basicConstraints=critical,CA:TRUE", "-addext",
                                       "keyUsage=critical,keyCertSign,cRLSign"});
    openssl(arguments);
    // The CA paths are already set here, which issue needs because it signs with them.
    server_ = issue("localhost", {"localhost"}, {"127.0.0.1", "::1"});
}

TestCertificates::Pair TestCertificates::issue(const std::string& name,
                                               const std::vector<std::string>& dnsNames,
                                               const std::vector<std::string>& ipAddresses) const {
    // One counter is shared by every instance and thread, so file stems and serials stay distinct
    // in the process: the first call writes server-1.* and signs with serial 1001.
    static std::atomic<int> counter = 0;
    const int serial = ++counter;
    const std::string stem = "server-" + std::to_string(serial);
    const Pair pair{dir_.path() / (stem + ".pem"), dir_.path() / (stem + ".key")};
    const auto request = dir_.path() / (stem + ".csr");
    const auto extensions = dir_.path() / (stem + ".ext");

    std::string names;
    auto addName = [&names](std::string_view kind, const std::string& value) {
        if (!names.empty()) {
            names += ',';
        }
        names.append(kind).append(value);
    };
    for (const auto& dns : dnsNames) {
        addName("DNS:", dns);
    }
    for (const auto& ip : ipAddresses) {
        addName("IP:", ip);
    }
    {
        // The stream closes at the end of this block, so the file is complete before openssl reads
        // it.
        std::ofstream out(extensions);
        out << "basicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature\n"
               "extendedKeyUsage=serverAuth\n";
        if (!names.empty()) {
            out << "subjectAltName=" << names << "\n";
        }
    }

    std::vector<std::string> arguments{"req", "-new"};
    arguments.insert(arguments.end(), newKey.begin(), newKey.end());
    arguments.insert(arguments.end(), {"-keyout", pair.key.string(), "-out", request.string(),
                                       "-subj", "/CN=" + name});
    // This run makes the key and request; the next one signs the request with the CA under the
    // extension file.
    openssl(arguments);
    openssl({"x509", "-req", "-in", request.string(), "-CA", caCertificate_.string(), "-CAkey",
             caKey_.string(), "-set_serial", std::to_string(1000 + serial), "-days", "2",
             "-extfile", extensions.string(), "-out", pair.certificate.string()});
    return pair;
}

} // namespace qp::test
