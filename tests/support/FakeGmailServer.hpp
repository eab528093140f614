#pragma once

#include "auth/TokenManager.hpp"
#include "net/SecureHTTP.hpp"
#include "support/HTTPSTestServer.hpp"
#include "support/TestCertificates.hpp"
#include "util/URL.hpp"
#include "util/UUID.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qp::test {

// A stand-in for the Gmail REST interface (v1, "users/me") and Google's token
// endpoint, over real TLS on loopback, answering from an in-memory mailbox.
//
// Requests are sorted into routes ("profile", "history", "messages.list",
// "messages.get", "messages.batchModify", "messages.trash", "messages.send",
// "labels.list", "labels.get", "labels.create", "labels.patch",
// "labels.delete", "drafts.list", "drafts.create", "drafts.update",
// "drafts.send", "token"); faults, latency, holds, the request log and the
// in-flight meter are kept per route. Every API request must carry the
// current access token; the token route hands out a new one for any refresh.
class FakeGmailServer {
public:
    struct Message {
        std::string id;       // made up when empty
        std::string threadId; // the id when empty
        std::set<std::string> labelIds;
        std::string raw; // RFC 5322 source; metadata headers are read from it
        std::optional<std::string> internalDate; // sent as given
        std::string snippet;
        std::int64_t sizeEstimate = 0; // the raw size when 0
        std::string mimeType = "text/plain";
    };
    struct Label {
        std::string id; // "Label_<n>" when empty
        std::string name;
        std::string type = "user";
        std::optional<std::string> labelListVisibility = "labelShow";
        // Counter overrides; otherwise counted from the messages (drafts for DRAFT).
        std::optional<std::int64_t> messagesUnread;
        std::optional<std::int64_t> messagesTotal;
    };
    struct Fault {
        Fault() = default;
        Fault(int status, std::string body, int times = 1)
            : status(status), body(std::move(body)), times(times) {}
        // Only requests whose raw target contains `text`.
        Fault& onlyFor(std::string text) {
            match = std::move(text);
            return *this;
        }
        Fault& after(std::chrono::milliseconds wait) {
            delay = wait;
            return *this;
        }
        Fault& as(std::string type) {
            contentType = std::move(type);
            return *this;
        }

        int status = 500; // 0: no answer of its own, only the delay
        std::string body = R"({"error":{"code":500,"message":"Backend Error"}})";
        std::string contentType = "application/json";
        int times = 1; // requests it answers before it is used up
        std::chrono::milliseconds delay{0};
        std::string match; // only requests whose raw target contains this
    };
    struct Request {
        std::string method;
        std::string route;
        std::string target;                                     // raw path and query as sent
        std::string path;                                       // raw path
        std::vector<std::pair<std::string, std::string>> query; // decoded, in order
        std::string authorization;
        std::string contentType;
        std::string body;
    };
    struct Upload {
        std::string method;
        std::string path; // below /upload/gmail/v1/users/me/
        std::string contentType;
        std::string boundary;
        std::vector<std::string> partContentTypes;
        std::string metadata; // the JSON part as sent
        std::string raw;      // the message part, byte for byte
    };

    FakeGmailServer();
    ~FakeGmailServer();
    FakeGmailServer(const FakeGmailServer&) = delete;
    FakeGmailServer& operator=(const FakeGmailServer&) = delete;

    // "https://127.0.0.1:<port>": what GmailProvider takes as its API base.
    URL apiBase() const;
    std::string tokenURL() const;
    std::string caFile() const;
    // A session that trusts the test CA.
    const SecureHTTP& http() const { return *http_; }
    // A token manager for the account whose store holds the current token
    // and a refresh token, refreshing at this server.
    std::shared_ptr<TokenManager> tokenManager(const UUID& accountID = UUID::random());

    // The mailbox. Changes made here and through the API are written to the
    // history feed, as Gmail does.
    void setEmail(std::string email);
    std::string addMessage(Message message);
    void deleteMessage(const std::string& id);
    void changeLabels(const std::string& id, const std::set<std::string>& add,
                      const std::set<std::string>& remove);
    std::string addLabel(Label label);
    // A shown user label of that name; returns its id.
    std::string addUserLabel(const std::string& name);
    // A draft holding a new message with the DRAFT label; returns the draft id.
    std::string addDraft(const std::string& raw, std::string draftID = {});
    std::optional<Message> message(const std::string& id) const;
    std::vector<Label> labels() const;
    std::vector<std::pair<std::string, std::string>> drafts() const; // draft id, message id
    std::string historyId() const;
    // History before now is no longer kept: a feed from an older id is a 404.
    void expireHistory();
    // Adds `count` messages numbered from 1 with the given labels; returns
    // their ids, the newest (listed first) last.
    std::vector<std::string> addMessages(int count, const std::set<std::string>& labelIds);

    // Tokens.
    std::string currentToken() const;
    void revokeToken(); // the current token is rejected from now on

    // Scripted behaviour.
    void fail(const std::string& route, Fault fault);
    // Answers from the mailbox wait this long; a fault answers after its own delay.
    void setLatency(const std::string& route, std::chrono::milliseconds latency);
    // Requests of the route wait (at most `timeout`) until `count` of them are
    // in flight together; once reached, the route runs freely.
    // A scripted fault answers without waiting here.
    void holdUntilInFlight(const std::string& route, int count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Lets every held request go on.
    void releaseHolds();

    // Observations.
    std::vector<Request> requests() const;
    std::vector<Request> requests(const std::string& route) const;
    std::size_t count(const std::string& route) const;
    int maxInFlight(const std::string& route) const;
    std::vector<Upload> uploads() const;
    // TLS handshakes the server has accepted.
    long tlsConnections() const;
    void clearLog();

private:
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
    };
    struct StoredDraft {
        std::string id;
        std::string messageId;
    };
    struct Gate {
        int count = 0;
        std::chrono::milliseconds timeout{0};
        bool open = false;
    };

    void handle(const httplib::Request& request, httplib::Response& response);
    static std::string routeOf(const std::string& method, const std::vector<std::string>& segments,
                               bool upload);
    Answer dispatch(const std::string& route, const std::vector<std::string>& segments,
                    const Request& request);
    void enter(const std::string& route);
    void waitAtGate(const std::string& route);
    void leave(const std::string& route);

    // Routes (called with lock_ held).
    Answer profile() const;
    Answer history(const Request& request) const;
    Answer listMessages(const Request& request) const;
    Answer getMessage(const std::string& id, const Request& request) const;
    Answer batchModify(const Request& request);
    Answer trashMessage(const std::string& id);
    Answer sendMessage(const Request& request);
    Answer listLabels() const;
    Answer getLabel(const std::string& id) const;
    Answer createLabel(const Request& request);
    Answer patchLabel(const std::string& id, const Request& request);
    Answer deleteLabel(const std::string& id);
    Answer listDrafts(const Request& request) const;
    Answer createDraft(const Request& request);
    Answer updateDraft(const std::string& id, const Request& request);
    Answer sendDraft(const Request& request);
    Answer token();

    std::optional<Upload> parseUpload(const Request& request) const;
    // The parsed upload, recorded; nothing when it is malformed.
    std::optional<Upload> acceptUpload(const Request& request);
    // The thread id of the upload's metadata ({"threadId"} or, for drafts,
    // {"message": {"threadId"}}).
    static std::optional<std::string> threadOf(const Upload& upload, bool draft);
    std::string storeMessage(Message message);
    void changeLabelsLocked(Message& message, const std::set<std::string>& add,
                            const std::set<std::string>& remove);
    void record(const std::string& kind, const Message& message,
                const std::set<std::string>& labels = {});
    Message* find(const std::string& id);
    const Message* find(const std::string& id) const;

    TestCertificates certificates_;
    std::unique_ptr<HTTPSTestServer> server_;
    SSL_CTX* context_ = nullptr;

    mutable std::mutex lock_;
    std::condition_variable inFlightChanged_;
    std::string email_ = "me@example.com";
    std::vector<Message> messages_; // oldest first; listed newest first
    std::vector<Label> labels_;
    std::vector<StoredDraft> drafts_;
    std::vector<std::pair<std::int64_t, std::string>> history_; // id, record JSON
    std::int64_t historyId_ = 1000;
    std::int64_t oldestHistoryId_ = 0;
    std::int64_t nextID_ = 1;
    std::string token_ = "token-0";
    int tokensIssued_ = 0;
    std::map<std::string, std::deque<Fault>> faults_;
    std::map<std::string, std::chrono::milliseconds> latency_;
    std::map<std::string, Gate> gates_;
    std::map<std::string, int> inFlight_;
    std::map<std::string, int> maxInFlight_;
    std::vector<Request> log_;
    std::vector<Upload> uploads_;

    // Destroyed first, so its kept-alive connections close before the server stops.
    std::unique_ptr<SecureHTTP> http_;
};

} // namespace qp::test
