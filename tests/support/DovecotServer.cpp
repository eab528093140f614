/*
 * Runs a private Dovecot IMAP server in a temporary directory for tests, and reads or changes its
 * mail through doveadm. The constructor issues or takes a certificate and makes mail and home
 * folders owned by the mail user. It then picks two free ports, writes the configuration and
 * starts the master, trying up to five times; the destructor kills the master's whole process
 * group. writeConfig must run before start and before any doveadm call, because both read config_.
 * Every mailbox helper goes through run(), which forks the program without a shell and collects
 * its combined output; a nonzero exit becomes an exception carrying that output.
 */
#include "support/DovecotServer.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qp::test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A system user's name and ids, as the password database gives them.
struct Account {
    std::string name;
    uid_t uid;
    gid_t gid;
};

// Empty when getpwnam has no entry for the name; otherwise takes the entry's uid and gid.
std::optional<Account> lookUp(const std::string& name) {
    const passwd* entry = ::getpwnam(name.c_str());
    if (!entry) {
        return std::nullopt;
    }
    return Account{name, entry->pw_uid, entry->pw_gid};
}

// Uses the absolute path when it is executable; otherwise uses the bare name, which execvp in
// run() looks up on PATH.
std::string program(const char* absolute, const char* name) {
    return ::access(absolute, X_OK) == 0 ? absolute : name;
}

// A status of -1 means the child did not exit normally, for example because a signal ended it.
struct Outcome {
    int status = -1;
    std::string output;
};

// Runs a program without a shell, feeding it `input`; collects standard output
// and standard error together.
Outcome run(const std::vector<std::string>& arguments, const std::string& input = {}) {
    // Both pipes are close-on-exec, so after exec the child keeps only the copies dup2 put on its
    // standard streams, and no pipe end leaks into other programs.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // execvp needs mutable char pointers, so the arguments are copied and argv points into that
    // copy.
    std::vector<std::string> copy = arguments;
    std::vector<char*> argv;
    for (auto& argument : copy) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        // Reached only when exec fails; _exit skips the atexit handlers and stream flushing the
        // child inherited from the test program.
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // Input is written on its own thread so that a child filling the output pipe before reading
    // all its input cannot block against this write. Closing the descriptor gives the child end of
    // file. The input reference stays valid because the thread is joined before returning.
    std::thread feeder([fd = in[1], &input] {
        std::size_t offset = 0;
        while (offset < input.size()) {
            const ssize_t n = ::write(fd, input.data() + offset, input.size() - offset);
            if (n <= 0) {
                break;
            }
            offset += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    Outcome outcome;
    char buffer[4096];
    // Reads until end of file, which comes once every holder of the pipe's write end has closed
    // it. An interrupted read is retried, and any other error stops reading.
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            outcome.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(out[0]);
    feeder.join();
    int status = 0;
    // Reaps the child and retries on EINTR, so no zombie is left behind.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // For example, exit(3) gives 3, and a child killed by a signal gives -1.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// The user that owns the mail processes and files. As root: an unprivileged
// system user, made once per machine (Dovecot refuses to run mail as root).
Account mailAccount() {
    // Without root, the current user owns the mail; its name is empty when the password database
    // has no entry.
    if (::geteuid() != 0) {
        const passwd* self = ::getpwuid(::geteuid());
        return Account{self ? self->pw_name : "", ::geteuid(), ::getegid()};
    }
    static const char* const name = "qptestmail";
    if (auto existing = lookUp(name)) {
        return *existing;
    }
    // Many test programs may start at once: one of them makes the user.
    const int lock = ::open("/tmp/qp-test-mail-user.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ::flock(lock, LOCK_EX);
    // Looked up again under the lock, because another program may have made the user while this
    // one waited.
    auto account = lookUp(name);
    if (!account) {
        // The command's output only goes into the error message; success is judged by the lookup
        // afterwards, not by the exit status.
        const auto made =
            run({program("/usr/sbin/useradd", "useradd"), "--system", "--no-create-home",
                 "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", name});
        account = lookUp(name);
        if (!account) {
            ::close(lock);
            throw std::runtime_error("could not make the mail test user: " + made.output);
        }
    }
    ::close(lock);
    // The flock was released when the descriptor was closed above.
    return *account;
}

// Names Dovecot's own processes run as.
std::pair<std::string, std::string> serviceUsers() {
    // Without root, Dovecot's internal and login services run as the current user as well.
    if (::geteuid() != 0) {
        const passwd* self = ::getpwuid(::geteuid());
        const std::string me = self ? self->pw_name : "";
        return {me, me};
    }
    // As root, these accounts must already exist on the machine.
    return {"dovecot", "dovenull"};
}

// Tells whether a TCP socket can bind address:port at this moment; the socket is closed at once,
// so the answer is only a snapshot.
bool bindable(const char* address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address, &where.sin_addr);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    ::close(fd);
    return ok;
}

// A port free on both listening addresses right now.
int freePort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where);
        socklen_t length = sizeof where;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
        ::close(fd);
        // A port of 0 means nothing was assigned, and that attempt is skipped.
        const int port = ntohs(where.sin_port);
        if (port != 0 && bindable("127.0.0.2", port)) {
            return port;
        }
    }
    throw std::runtime_error("no free port");
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    ::close(fd);
    return ok;
}

// Returns the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

DovecotServer::DovecotServer(const TestCertificates& certificates, Options options)
    : options_(std::move(options)) {
    // The certificate names cover localhost, both IPv4 listen addresses and ::1.
    certificate_ = options_.certificate ? *options_.certificate
                                        : certificates.issue("dovecot", {"localhost"},
                                                             {"127.0.0.1", "127.0.0.2", "::1"});
    // Owner gets full access; group and others may only pass through, not list.
    const Account mail = mailAccount();
    // The mail user must reach its folders below ours.
    fs::permissions(dir_.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const char* folder : {"mail", "home"}) {
        fs::create_directories(dir_.path() / folder);
        ::chown((dir_.path() / folder).c_str(), mail.uid, mail.gid);
    }
    // Each attempt picks a new TLS port and a different plain port, rewrites the configuration
    // with them and starts. A port taken between choosing it and Dovecot binding it makes the
    // master exit, and start() then returns false.
    for (int attempt = 0; attempt < 5; ++attempt) {
        tlsPort_ = freePort();
        do {
            plainPort_ = freePort();
        } while (plainPort_ == tlsPort_);
        writeConfig();
        if (start()) {
            return;
        }
    }
    // After five failed attempts, the error carries both logs.
    throw std::runtime_error("Dovecot did not start:\n" + log());
}

DovecotServer::~DovecotServer() {
    stop();
}

// The inboxPrefix layout puts folders under "INBOX." with "." as separator; any other layout has
// no prefix and uses "/".
std::string DovecotServer::prefix() const {
    return options_.layout == Layout::inboxPrefix ? "INBOX." : "";
}

std::string DovecotServer::separator() const {
    return options_.layout == Layout::inboxPrefix ? "." : "/";
}

// The master's own stdout and stderr come first, then Dovecot's log file.
std::string DovecotServer::log() const {
    return readFile(dir_.path() / "master.out") + readFile(dir_.path() / "dovecot.log");
}

void DovecotServer::writeConfig() {
    const fs::path dir = dir_.path();
    // The mail user's uid is both the first and the last valid uid, so only that uid may own mail.
    const Account mail = mailAccount();
    const auto [internalUser, loginUser] = serviceUsers();
    // Stored for start() and doveadm(), which both pass this path to the programs.
    config_ = dir / "dovecot.conf";

    writePasswords(dir / "passwd");
    // OAuth is on only when an introspection URL is given; it adds the two OAuth mechanisms and a
    // passdb.
    const bool oauth = !options_.oauthIntrospectionURL.empty();
    if (oauth) {
        std::ofstream oauthConfig(dir / "oauth2.conf");
        oauthConfig << "introspection_mode = post\n"
                    << "introspection_url = " << options_.oauthIntrospectionURL << "\n"
                    << "username_attribute = username\n"
                    << "active_attribute = active\n"
                    << "active_value = true\n"
                    << "force_introspection = yes\n"
                    << "tokeninfo_url = \n";
    }

    std::ofstream conf(config_);
    // The instance name includes the process id and the TLS port, so servers of concurrent
    // programs, and each new attempt, get different names.
    conf << "base_dir = " << (dir / "run").string() << "\n"
         << "state_dir = " << (dir / "state").string() << "\n"
         << "instance_name = qp-test-" << ::getpid() << "-" << tlsPort_ << "\n"
         << "log_path = " << (dir / "dovecot.log").string() << "\n"
         << "protocols = imap\n"
         << "listen = 127.0.0.1, 127.0.0.2\n"
         << "ssl = yes\n"
         << "ssl_cert = <" << certificate_.certificate.string() << "\n"
         << "ssl_key = <" << certificate_.key.string() << "\n"
         << "ssl_min_protocol = TLSv1.2\n"
         << "disable_plaintext_auth = yes\n"
         << "auth_mechanisms = plain login" << (oauth ? " xoauth2 oauthbearer" : "") << "\n"
         << "default_internal_user = " << internalUser << "\n"
         << "default_internal_group = " << internalUser << "\n"
         << "default_login_user = " << loginUser << "\n"
         << "first_valid_uid = " << mail.uid << "\n"
         << "last_valid_uid = " << mail.uid << "\n"
         << "first_valid_gid = 0\n"
         << "mail_location = maildir:" << (dir / "mail").string() << "/%u\n"
         << "login_greeting = Dovecot ready.\n"
         // Refused sign-ins answer at once instead of after the usual delay.
         << "auth_failure_delay = 0\n"
         << "namespace inbox {\n"
         << "  inbox = yes\n"
         << "  separator = " << separator() << "\n"
         << "  prefix = " << prefix() << "\n";
    // Each special-use folder is flagged with its role and created automatically.
    if (options_.specialUse) {
        for (const char* role : {"Sent", "Drafts", "Junk", "Trash", "Archive"}) {
            conf << "  mailbox " << role << " {\n    special_use = \\" << role
                 << "\n    auto = create\n  }\n";
        }
    }
    conf << "}\n";
    // The OAuth passdb comes first and only answers the two OAuth mechanisms; passwords go to the
    // passwd-file passdb below.
    if (oauth) {
        conf << "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = "
             << (dir / "oauth2.conf").string() << "\n}\n";
    }
    // Every user maps to the mail uid and gid with a home of its own. An empty chroot keeps
    // imap-login and anvil out of a chroot.
    conf << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << (dir / "passwd").string()
         << "\n}\n"
         << "userdb {\n  driver = static\n  args = uid=" << mail.uid << " gid=" << mail.gid
         << " home=" << (dir / "home").string() << "/%u\n}\n"
         << "service imap-login {\n  chroot =\n"
         << "  inet_listener imap {\n    port = " << plainPort_ << "\n  }\n"
         << "  inet_listener imaps {\n    port = " << tlsPort_ << "\n    ssl = yes\n  }\n}\n"
         << "service anvil {\n  chroot =\n}\n";
    if (!options_.imapQuota.empty()) {
        // Only for IMAP: doveadm, which save() uses, stores past the limit.
        conf << "protocol imap {\n  mail_plugins = $mail_plugins quota imap_quota\n}\n"
             << "plugin {\n  quota = count:User quota\n  quota_vsizes = yes\n"
             << "  quota_rule = *:storage=" << options_.imapQuota << "\n}\n";
    }
    // An explicit list leaves out every extension it does not name.
    if (!options_.moveAndUIDPlus || !options_.esearch) {
        // For example, with moveAndUIDPlus set and esearch unset, the list ends "UNSELECT MOVE
        // UIDPLUS" and ESEARCH is not offered; with both unset, none of the three is offered.
        conf << "imap_capability = IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ "
                "NAMESPACE CHILDREN SPECIAL-USE UNSELECT"
             << (options_.moveAndUIDPlus ? " MOVE UIDPLUS" : "") << "\n";
    }
}

bool DovecotServer::start() {
    const std::string dovecot = program("/usr/sbin/dovecot", "dovecot");
    const std::string out = (dir_.path() / "master.out").string();
    const std::string conf = config_.string();
    // Taken before fork so the child can see that its parent died before PR_SET_PDEATHSIG took
    // effect.
    const pid_t parent = ::getpid();
    master_ = ::fork();
    if (master_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (master_ == 0) {
        // The server goes when the test program goes, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Its own process group, so that stopping takes every service with it.
        ::setpgid(0, 0);
        // A changed parent id means the test program already ended.
        if (::getppid() != parent) {
            _exit(1);
        }
        // Appends, so output from earlier attempts stays in master.out for log().
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
        }
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::execl(dovecot.c_str(), dovecot.c_str(), "-F", "-c", conf.c_str(),
                static_cast<char*>(nullptr));
        _exit(127);
    }
    // Ready when both listeners accept; a master that exits (a port taken
    // meanwhile, say) gives up this attempt.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        int status = 0;
        // With WNOHANG, waitpid returns the pid only once the master has exited.
        if (::waitpid(master_, &status, WNOHANG) == master_) {
            master_ = -1;
            return false;
        }
        if (accepts(tlsPort_) && accepts(plainPort_)) {
            return true;
        }
        // Polls every 5 ms, for at most 30 seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // On timeout the master is killed before the error is thrown, so no server is left running.
    stop();
    throw std::runtime_error("Dovecot did not open its ports in time:\n" + log());
}

// Does nothing when there is no master; setting master_ to -1 afterwards makes repeated calls
// harmless.
void DovecotServer::stop() noexcept {
    if (master_ <= 0) {
        return;
    }
    // An orderly shutdown waits about a second for its services; nothing
    // here needs to survive, so the whole group goes at once.
    ::kill(-master_, SIGKILL);
    ::kill(master_, SIGKILL);
    // The group kill needs the group made by setpgid, and the direct kill covers a child that had
    // not reached setpgid yet. waitpid then reaps the master.
    int status = 0;
    while (::waitpid(master_, &status, 0) < 0 && errno == EINTR) {
    }
    master_ = -1;
}

// Passes this server's configuration, so doveadm works on this instance. A nonzero exit throws
// with the arguments and the output.
std::string DovecotServer::doveadm(const std::vector<std::string>& arguments,
                                   const std::string& input) const {
    std::vector<std::string> all = {program("/usr/bin/doveadm", "doveadm"), "-c", config_.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const Outcome outcome = run(all, input);
    if (outcome.status != 0) {
        std::string joined;
        for (const auto& argument : arguments) {
            joined += " " + argument;
        }
        throw std::runtime_error("doveadm" + joined + " failed: " + outcome.output);
    }
    return outcome.output;
}

// The message is fed to doveadm on standard input.
void DovecotServer::save(const std::string& mailbox, const std::string& message) const {
    doveadm({"save", "-u", options_.user, "-m", mailbox}, message);
}

void DovecotServer::addFlags(const std::string& mailbox, std::int64_t uid,
                             const std::string& flags) const {
    doveadm({"flags", "add", "-u", options_.user, flags, "mailbox", mailbox, "uid",
             std::to_string(uid)});
}

void DovecotServer::removeFlags(const std::string& mailbox, std::int64_t uid,
                                const std::string& flags) const {
    doveadm({"flags", "remove", "-u", options_.user, flags, "mailbox", mailbox, "uid",
             std::to_string(uid)});
}

// With fetch asking only for flags, the flow output looks like "flags=\Seen \Flagged". The text
// after "flags=" is kept and trailing newlines and spaces are cut. For example, "flags=\Seen\n"
// gives "\Seen". The result is empty when no "flags=" appears.
std::string DovecotServer::flags(const std::string& mailbox, std::int64_t uid) const {
    std::string output = doveadm({"-f", "flow", "fetch", "-u", options_.user, "flags", "mailbox",
                                  mailbox, "uid", std::to_string(uid)});
    const auto at = output.find("flags=");
    if (at == std::string::npos) {
        return {};
    }
    output = output.substr(at + 6);
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
        output.pop_back();
    }
    return output;
}

// Parses each line that starts with "uid="; for example, "uid=17" gives 17. Numbers keep the order
// doveadm prints.
std::vector<std::int64_t> DovecotServer::uids(const std::string& mailbox) const {
    std::istringstream lines(
        doveadm({"-f", "flow", "fetch", "-u", options_.user, "uid", "mailbox", mailbox, "all"}));
    std::vector<std::int64_t> found;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("uid=", 0) == 0) {
            found.push_back(std::stoll(line.substr(4)));
        }
    }
    return found;
}

// One mailbox name per non-empty output line.
std::vector<std::string> DovecotServer::mailboxes() const {
    std::istringstream lines(doveadm({"mailbox", "list", "-u", options_.user}));
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            names.push_back(line);
        }
    }
    return names;
}

void DovecotServer::createMailbox(const std::string& name) const {
    doveadm({"mailbox", "create", "-u", options_.user, name});
}

void DovecotServer::setUIDValidity(const std::string& mailbox, std::uint32_t uidValidity) const {
    doveadm({"mailbox", "update", "-u", options_.user, "--uid-validity",
             std::to_string(uidValidity), mailbox});
}

// Disconnects the user's open sessions.
void DovecotServer::kick() const {
    doveadm({"kick", options_.user});
}

// One passwd-file line: user, {PLAIN} password, then empty fields.
void DovecotServer::writePasswords(const fs::path& file) const {
    std::ofstream passwd(file);
    passwd << options_.user << ":{PLAIN}" << options_.password << "::::::\n";
}

void DovecotServer::setPassword(const std::string& password) {
    options_.password = password;
    const fs::path file = dir_.path() / "passwd";
    const fs::path fresh = dir_.path() / "passwd.new";
    // Written to a side file and renamed over the old one, so Dovecot never reads a half-written
    // file.
    writePasswords(fresh);
    // Dovecot reads the file again when its time stamp or size changed: a
    // change within the same second must still show.
    fs::last_write_time(fresh, fs::last_write_time(file) + std::chrono::seconds(2));
    fs::rename(fresh, file);
    // It looks at the file at most once a second: the change holds once a
    // sign-in with the new password passes (asked through the auth socket,
    // so no refusal is logged as a client's).
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Retries without pause until the new password is accepted. After 20 seconds the last failure
    // is rethrown.
    for (;;) {
        try {
            doveadm({"auth", "test", options_.user, password});
            return;
        } catch (const std::runtime_error&) {
            if (Clock::now() > deadline) {
                throw;
            }
        }
    }
}

// Adds up N over every mark in the log; for example, "(auth failed, 1 attempts" and "(auth failed,
// 3 attempts" give 4.
int DovecotServer::refusedSignIns() const {
    // The login process ends each refused connection with "(auth failed,
    // N attempts in …)".
    static constexpr std::string_view mark = "(auth failed, ";
    const std::string text = readFile(dir_.path() / "dovecot.log");
    int refused = 0;
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        refused += std::atoi(text.c_str() + at + mark.size());
    }
    return refused;
}

// Lines end in CRLF, and the body follows the blank line unchanged. The Message-ID is unique
// within a process through the process id and a counter that grows with every call.
std::string DovecotServer::message(const std::string& subject, const std::string& body) {
    static int counter = 0;
    return "From: Sender <sender@example.test>\r\n"
           "To: Alice <alice@example.test>\r\n"
           "Subject: " +
           subject +
           "\r\n"
           "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\n"
           "Message-ID: <test-" +
           std::to_string(::getpid()) + "-" + std::to_string(++counter) +
           "@example.test>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "\r\n" +
           body;
}

} // namespace qp::test
