/*
 * Runs smtp_server.py as a child process and mirrors what it reports into counters and lists
 * guarded by lock_. The constructor writes the configuration, starts the peer and a reader thread,
 * then waits for the "ready" event carrying the ports. readEvents applies each JSON event under
 * the lock and notifies changed_, and the accessors return copies. waitUntil wakes on each event
 * and also when the script's output ends, so a peer that dies makes waits return at once rather
 * than run out their time-out. stop must run before the members go away, since the reader thread
 * uses them.
 */
#include "support/SMTPTestServer.hpp"

#include "util/Base64.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unistd.h>

namespace qp::test {

namespace {

// A missing key or a value of another type gives an empty string, so a malformed event records
// defaults rather than throwing.
std::string stringOf(const nlohmann::json& event, const char* key) {
    const auto found = event.find(key);
    return found != event.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A missing key or a non-integer value gives 0.
int intOf(const nlohmann::json& event, const char* key) {
    const auto found = event.find(key);
    return found != event.end() && found->is_number_integer() ? found->get<int>() : 0;
}

} // namespace

SMTPTestServer::SMTPTestServer() : SMTPTestServer(Options{}) {}

SMTPTestServer::SMTPTestServer(Options options, const TestCertificates* certificates)
    : certificates_(certificates) {
    // Without shared certificates the server makes its own, keeps them in ownCertificates_ and
    // points certificates_ into that optional.
    if (certificates_ == nullptr) {
        ownCertificates_.emplace();
        certificates_ = &*ownCertificates_;
    }

    const auto configPath =
        writePeerConfig(dir_.path(),
                        {
                            {"certificate", certificates_->server().certificate.string()},
                            {"key", certificates_->server().key.string()},
                            {"passwords", options.passwords},
                            {"oauthTokens", options.oauthTokens},
                            {"mechanisms", options.mechanisms},
                            {"refusedRecipients", options.refusedRecipients},
                        },
                        "SMTP test server");

    peer_ = startPythonPeer("smtp_server.py", configPath, "SMTP test server");
    // The reader starts only after peer_ is assigned, since it reads peer_.fromChild.
    reader_ = std::thread([this] { readEvents(); });

    // startTLSPort_ is set by the ready event together with the other ports, so a non-zero value
    // means all three are known; the wait also ends when the script's output ends.
    const bool ready = waitUntil(std::chrono::seconds(30), [this] { return startTLSPort_ != 0; });
    if (!ready) {
        // The destructor does not run when a constructor throws, so stop is called here; a still
        // joinable reader thread would otherwise end the program when destroyed.
        stop();
        throw std::runtime_error("SMTP test server did not start (is python3-aiosmtpd "
                                 "installed for /usr/bin/python3?)");
    }
}

SMTPTestServer::~SMTPTestServer() {
    stop();
}

void SMTPTestServer::stop() {
    // The script is ended first so its output ends, readPeerEvents returns and the join can
    // finish; fromChild is closed only after the join, because the reader reads it until then.
    endPythonPeer(peer_);
    if (reader_.joinable()) {
        reader_.join();
    }
    if (peer_.fromChild >= 0) {
        close(peer_.fromChild);
        peer_.fromChild = -1;
    }
}

const std::filesystem::path& SMTPTestServer::caCertificate() const {
    return certificates_->caCertificate();
}

void SMTPTestServer::readEvents() {
    readPeerEvents(peer_.fromChild, [this](const nlohmann::json& event) {
        const std::string kind = stringOf(event, "event");
        const int connection = intOf(event, "connection");
        std::lock_guard guard(lock_);
        if (kind == "ready") {
            tlsPort_ = intOf(event, "tlsPort");
            plainPort_ = intOf(event, "plainPort");
            startTLSPort_ = intOf(event, "startTLSPort");
        } else if (kind == "connect") {
            ++connections_;
        } else if (kind == "closed") {
            ++closed_;
        } else if (kind == "command") {
            commands_.push_back({connection, stringOf(event, "verb"), stringOf(event, "argument")});
        } else if (kind == "auth") {
            // accepted is true only when the field is the boolean true; a missing or non-boolean
            // field counts as refused.
            const auto accepted = event.find("accepted");
            authentications_.push_back(
                {connection, stringOf(event, "mechanism"), stringOf(event, "user"),
                 stringOf(event, "secret"),
                 accepted != event.end() && accepted->is_boolean() && accepted->get<bool>()});
        } else if (kind == "message") {
            Message message;
            message.connection = connection;
            message.sender = stringOf(event, "sender");
            if (const auto found = event.find("recipients");
                found != event.end() && found->is_array()) {
                for (const auto& recipient : *found) {
                    if (recipient.is_string()) {
                        message.recipients.push_back(recipient.get<std::string>());
                    }
                }
            }
            // A data field that is not valid base64 is recorded as an empty string.
            message.data = base64::decode(stringOf(event, "data")).value_or("");
            message.login = stringOf(event, "login");
            messages_.push_back(std::move(message));
        }
        // Every event, even one of an unknown kind, wakes the waiters, which recheck their own
        // condition.
        changed_.notify_all();
    });
    std::lock_guard guard(lock_);
    // ended_ lets every present and later wait return as soon as the output is gone.
    ended_ = true;
    changed_.notify_all();
}

template <typename Ready>
bool SMTPTestServer::waitUntil(std::chrono::milliseconds timeout, Ready ready) {
    std::unique_lock guard(lock_);
    // The result is ready() checked again, not the wait's outcome, so a wait ended by ended_ or by
    // the time-out still reports false unless the condition holds.
    changed_.wait_for(guard, timeout, [&] { return ready() || ended_; });
    return ready();
}

std::vector<SMTPTestServer::Message> SMTPTestServer::messages() {
    std::lock_guard guard(lock_);
    return messages_;
}

std::vector<SMTPTestServer::Command> SMTPTestServer::commands() {
    std::lock_guard guard(lock_);
    return commands_;
}

std::vector<SMTPTestServer::Command> SMTPTestServer::commands(int connection) {
    std::lock_guard guard(lock_);
    std::vector<Command> result;
    // Commands keep the order in which the server reported them.
    for (const auto& command : commands_) {
        if (command.connection == connection) {
            result.push_back(command);
        }
    }
    return result;
}

std::vector<SMTPTestServer::Authentication> SMTPTestServer::authentications() {
    std::lock_guard guard(lock_);
    return authentications_;
}

int SMTPTestServer::connections() {
    std::lock_guard guard(lock_);
    return connections_;
}

int SMTPTestServer::closedConnections() {
    std::lock_guard guard(lock_);
    return closed_;
}

bool SMTPTestServer::waitForMessages(std::size_t count, std::chrono::milliseconds timeout) {
    return waitUntil(timeout, [&] { return messages_.size() >= count; });
}

bool SMTPTestServer::waitForClosedConnections(int count, std::chrono::milliseconds timeout) {
    return waitUntil(timeout, [&] { return closed_ >= count; });
}

} // namespace qp::test
