/*
 * Serves a Gmail-like REST interface and an OAuth token endpoint over TLS on loopback, answering
 * from in-memory mailbox state. Each request goes through handle, which parses the raw target into
 * a Request and splits the path into percent-decoded segments. routeOf then maps those segments to
 * a route name, and the request is logged and counted in flight. Next it is checked against
 * scripted faults, gates and latency, then authenticated against token_ and answered by dispatch.
 * The request threads and the mailbox and script helpers share state through lock_. The in-flight
 * counters and gates also share inFlightChanged_, so enter, leave, waitAtGate and releaseHolds
 * each notify it.
 */
#include "support/FakeGmailServer.hpp"

#include "auth/OAuthClient.hpp"
#include "auth/OAuthConfig.hpp"
#include "storage/Credential.hpp"
#include "storage/InMemorySecretStore.hpp"
#include "util/Json.hpp"
#include "util/PercentEncoding.hpp"

#include <openssl/ssl.h>
#include <stdexcept>
#include <thread>

namespace qp::test {

namespace {

// Paths below these prefixes are split into segments; the upload prefix sets the upload flag,
// which routeOf uses to choose among its upload routes.
constexpr std::string_view apiPrefix = "/gmail/v1/users/me/";
constexpr std::string_view uploadPrefix = "/upload/gmail/v1/users/me/";

// Keeps empty pieces: "a//b" gives "a", "", "b", and an empty text gives one empty string, so a
// path with nothing after its prefix yields a single empty segment and routes to "unknown".
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        // When end is npos, a length of npos takes the rest of the text.
        out.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return out;
        }
        start = end + 1;
    }
}

// A form-style query: "+" is a space, as a real server reads it.
std::string decodeQueryPart(std::string text) {
    for (char& c : text) {
        if (c == '+') {
            c = ' ';
        }
    }
    // Plus signs are replaced before percent-decoding, so "%2B" still comes out as a literal plus
    // while "+" becomes a space.
    return percent::decodeLenient(text);
}

} // namespace

FakeGmailServer::FakeGmailServer() {
    // The callback keeps the server's SSL_CTX so that tlsConnections can read its handshake
    // counter.
    server_ = std::make_unique<HTTPSTestServer>(certificates_.server(),
                                                [this](SSL_CTX& context) { context_ = &context; });
    httplib::Server& routes = server_->routes();
    // Kept-alive connections each hold a worker; leave room for many.
    routes.new_task_queue = [] {
        return new httplib::ThreadPool(64);
    };
    // With this count cap a connection is practically never closed by the server for count alone,
    // so a client reusing one connection causes no new handshakes; idle connections still close
    // after 5 seconds.
    routes.set_keep_alive_max_count(100000);
    routes.set_keep_alive_timeout(5);
    // Without it, small answers wait out the client's delayed acknowledgement.
    routes.set_tcp_nodelay(true);
    // Allows bodies up to 64 MiB, so large multipart uploads are not refused by httplib before
    // handle sees them.
    routes.set_payload_max_length(64 * 1024 * 1024);
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    // The ".*" patterns send every path and method to handle; routing is done by routeOf, not by
    // httplib.
    routes.Get(".*", handler);
    routes.Post(".*", handler);
    routes.Put(".*", handler);
    routes.Patch(".*", handler);
    routes.Delete(".*", handler);
    server_->start();
    // Created after start so the client session trusts the test CA of a running server.
    http_ = std::make_unique<SecureHTTP>(certificates_.caCertificate().string());

    // System labels are seeded with no list visibility, unlike user labels, whose Label default is
    // "labelShow".
    for (const char* id : {"INBOX", "SPAM", "TRASH", "DRAFT", "SENT", "UNREAD", "STARRED",
                           "IMPORTANT", "CATEGORY_PERSONAL"}) {
        Label label;
        label.id = id;
        label.name = id;
        label.type = "system";
        label.labelListVisibility.reset();
        labels_.push_back(label);
    }
}

FakeGmailServer::~FakeGmailServer() {
    // Held requests go on, client connections close, then the server stops,
    // all while the state still exists.
    releaseHolds();
    http_.reset();
    server_.reset();
}

URL FakeGmailServer::apiBase() const {
    return *URL::parse(server_->url(""));
}

std::string FakeGmailServer::tokenURL() const {
    return server_->url("/token");
}

std::string FakeGmailServer::caFile() const {
    return certificates_.caCertificate().string();
}

// The store holds the current token, refresh token "refresh-0" and an expiry one hour ahead, so
// the manager only needs the token endpoint after revokeToken or an expiry.
std::shared_ptr<TokenManager> FakeGmailServer::tokenManager(const UUID& accountID) {
    auto config = OAuthConfig::google("fake-client.apps.example");
    config.tokenURL = *URL::parse(tokenURL());
    auto store = std::make_shared<InMemorySecretStore>();
    store->write(Credential::oauth(TokenSet{currentToken(), std::string("refresh-0"),
                                            Date::now().addingSeconds(3600), std::nullopt}),
                 accountID);
    return std::make_shared<TokenManager>(accountID, OAuthClient(config, *http_), store);
}

void FakeGmailServer::handle(const httplib::Request& raw, httplib::Response& response) {
    Request request;
    request.method = raw.method;
    request.target = raw.target;
    // The path is the raw target before '?', not percent-decoded; decoding happens per segment
    // below.
    const auto question = raw.target.find('?');
    request.path = raw.target.substr(0, question);
    if (question != std::string::npos) {
        // Empty items such as the middle of "a=1&&b=2" are skipped, and an item without '='
        // becomes a key with an empty value.
        for (const auto& item : split(std::string_view(raw.target).substr(question + 1), '&')) {
            if (item.empty()) {
                continue;
            }
            const auto equals = item.find('=');
            // Key and value are decoded separately, so "q=from%3Ame+x" is stored as ("q", "from:me
            // x").
            request.query.emplace_back(decodeQueryPart(item.substr(0, equals)),
                                       equals == std::string::npos
                                           ? std::string()
                                           : decodeQueryPart(item.substr(equals + 1)));
        }
    }
    request.authorization = raw.get_header_value("Authorization");
    request.contentType = raw.get_header_value("Content-Type");
    request.body = raw.body;

    std::vector<std::string> segments;
    bool upload = false;
    bool badPath = false;
    if (request.path == "/token") {
        request.route = "token";
    } else {
        std::string_view rest;
        if (request.path.starts_with(apiPrefix)) {
            rest = std::string_view(request.path).substr(apiPrefix.size());
        } else if (request.path.starts_with(uploadPrefix)) {
            rest = std::string_view(request.path).substr(uploadPrefix.size());
            upload = true;
        } else if (request.path + "/" == apiPrefix) {
            rest = {};
        }
        // Splitting happens before decoding, so "messages/a%2Fb" yields the segments "messages"
        // and "a/b", keeping an encoded slash inside one id.
        for (const auto& piece : split(rest, '/')) {
            // A dot segment means the client let the path be rewritten.
            if (piece == "." || piece == "..") {
                badPath = true;
            }
            const auto decoded = percent::decodeStrict(piece);
            if (!decoded) {
                badPath = true;
            }
            // On a failed strict decode the raw piece is kept, but badPath already forces the
            // route to "unknown".
            segments.push_back(decoded.value_or(piece));
        }
        request.route = badPath ? "unknown" : routeOf(request.method, segments, upload);
        // Upload routes also need the exact query pair uploadType=multipart; without it a matching
        // method and path still become "unknown".
        if (upload) {
            const auto& query = request.query;
            const bool multipart =
                std::find(query.begin(), query.end(),
                          std::pair<std::string, std::string>("uploadType", "multipart")) !=
                query.end();
            if (!multipart) {
                request.route = "unknown";
            }
        }
    }

    {
        // Logged before faults, gates or the token check, so rejected and faulted requests appear
        // in the log too.
        std::lock_guard guard(lock_);
        log_.push_back(request);
    }
    enter(request.route);
    // Leave's destructor calls leave on every return path, including the early fault return,
    // keeping inFlight_ balanced.
    struct Leave {
        FakeGmailServer& server;
        const std::string& route;
        ~Leave() { server.leave(route); }
    } leaving{*this, request.route};

    std::chrono::milliseconds latency{0};
    std::optional<Fault> fault;
    {
        std::lock_guard guard(lock_);
        if (const auto it = latency_.find(request.route); it != latency_.end()) {
            latency = it->second;
        }
        // Takes the first queued fault whose match is empty or found in the raw target;
        // non-matching faults are skipped, not consumed. Example: a fault with times 2 answers two
        // matching requests and the third is answered from the mailbox.
        if (const auto it = faults_.find(request.route); it != faults_.end()) {
            auto& queue = it->second;
            for (auto entry = queue.begin(); entry != queue.end(); ++entry) {
                if (!entry->match.empty() &&
                    request.target.find(entry->match) == std::string::npos) {
                    continue;
                }
                fault = *entry;
                // Breaking right after erase is required, since erase invalidates entry.
                if (--entry->times <= 0) {
                    queue.erase(entry);
                }
                break;
            }
        }
    }
    // The delay is slept outside lock_, so other requests proceed meanwhile. A status of 0 only
    // delays and then falls through to the gate, latency and the normal answer.
    if (fault) {
        std::this_thread::sleep_for(fault->delay);
        if (fault->status != 0) {
            response.status = fault->status;
            response.set_content(fault->body, fault->contentType.c_str());
            return;
        }
    }
    // A fault with a status returns before this point without waiting, yet enter has already
    // counted it, so while it sleeps it counts toward a gate's in-flight total.
    waitAtGate(request.route);
    std::this_thread::sleep_for(latency);

    Answer answer;
    {
        std::lock_guard guard(lock_);
        // Only the token route skips the check; others must send exactly "Bearer " plus token_.
        // The check runs under lock_, so revokeToken affects any request not yet here. dispatch
        // also runs under lock_, as the route methods require.
        if (request.route != "token" && request.authorization != "Bearer " + token_) {
            answer = {
                401,
                R"({"error":{"code":401,"message":"Request had invalid authentication credentials.","status":"UNAUTHENTICATED"}})"};
        } else {
            answer = dispatch(request.route, segments, request);
        }
    }
    response.status = answer.status;
    // An empty body is sent with no content and no content type.
    if (!answer.body.empty()) {
        response.set_content(answer.body, answer.contentType.c_str());
    }
}

// Pure mapping from method and decoded segments to a route name; anything not listed is "unknown",
// including a non-upload POST to messages/send.
std::string FakeGmailServer::routeOf(const std::string& method, const std::vector<std::string>& s,
                                     bool upload) {
    const auto n = s.size();
    if (upload) {
        if (n == 2 && s[0] == "messages" && s[1] == "send" && method == "POST") {
            return "messages.send";
        }
        if (n == 1 && s[0] == "drafts" && method == "POST") {
            return "drafts.create";
        }
        if (n == 2 && s[0] == "drafts" && method == "PUT") {
            return "drafts.update";
        }
        return "unknown";
    }
    if (n == 1 && s[0] == "profile" && method == "GET") {
        return "profile";
    }
    if (n == 1 && s[0] == "history" && method == "GET") {
        return "history";
    }
    if (n >= 1 && s[0] == "messages") {
        if (n == 1 && method == "GET") {
            return "messages.list";
        }
        if (n == 2 && s[1] == "batchModify" && method == "POST") {
            return "messages.batchModify";
        }
        // Any other two-segment GET counts as a message id, so GET messages/batchModify is read as
        // a message with that id.
        if (n == 2 && method == "GET") {
            return "messages.get";
        }
        if (n == 3 && s[2] == "trash" && method == "POST") {
            return "messages.trash";
        }
    }
    if (n >= 1 && s[0] == "labels") {
        if (n == 1) {
            // Only GET and POST are mapped on the label collection; any other method is "unknown".
            return method == "GET" ? "labels.list" : method == "POST" ? "labels.create" : "unknown";
        }
        if (n == 2) {
            if (method == "GET") {
                return "labels.get";
            }
            if (method == "PATCH" || method == "PUT") {
                return "labels.patch";
            }
            if (method == "DELETE") {
                return "labels.delete";
            }
        }
    }
    if (n >= 1 && s[0] == "drafts") {
        if (n == 1 && method == "GET") {
            return "drafts.list";
        }
        if (n == 2 && s[1] == "send" && method == "POST") {
            return "drafts.send";
        }
    }
    return "unknown";
}

// Every route that reads s[1] comes from a routeOf branch requiring at least two segments, so the
// index is in range.
FakeGmailServer::Answer FakeGmailServer::dispatch(const std::string& route,
                                                  const std::vector<std::string>& s,
                                                  const Request& request) {
    if (route == "token") {
        return token();
    }
    if (route == "profile") {
        return profile();
    }
    if (route == "history") {
        return history(request);
    }
    if (route == "messages.list") {
        return listMessages(request);
    }
    if (route == "messages.get") {
        return getMessage(s[1], request);
    }
    if (route == "messages.batchModify") {
        return batchModify(request);
    }
    if (route == "messages.trash") {
        return trashMessage(s[1]);
    }
    if (route == "messages.send") {
        return sendMessage(request);
    }
    if (route == "labels.list") {
        return listLabels();
    }
    if (route == "labels.get") {
        return getLabel(s[1]);
    }
    if (route == "labels.create") {
        return createLabel(request);
    }
    if (route == "labels.patch") {
        return patchLabel(s[1], request);
    }
    if (route == "labels.delete") {
        return deleteLabel(s[1]);
    }
    if (route == "drafts.list") {
        return listDrafts(request);
    }
    if (route == "drafts.create") {
        return createDraft(request);
    }
    if (route == "drafts.update") {
        return updateDraft(s[1], request);
    }
    if (route == "drafts.send") {
        return sendDraft(request);
    }
    // Reached only for "unknown"; since the token check runs first, an unknown route with a wrong
    // token gets 401 rather than 404.
    return {404, R"({"error":{"code":404,"message":"Not Found"}})"};
}

void FakeGmailServer::enter(const std::string& route) {
    std::lock_guard guard(lock_);
    // The peak per route goes to maxInFlight_, and the notify lets requests held at a gate recheck
    // the count.
    const int now = ++inFlight_[route];
    maxInFlight_[route] = std::max(maxInFlight_[route], now);
    inFlightChanged_.notify_all();
}

// Once opened, by count, timeout or releaseHolds, a gate stays open for later requests until
// holdUntilInFlight installs a new one.
void FakeGmailServer::waitAtGate(const std::string& route) {
    std::unique_lock guard(lock_);
    const auto gate = gates_.find(route);
    if (gate == gates_.end() || gate->second.open) {
        return;
    }
    const int wanted = gate->second.count;
    inFlightChanged_.wait_for(guard, gate->second.timeout,
                              [&] { return gates_[route].open || inFlight_[route] >= wanted; });
    // Also runs after a timeout, so the first request whose wait times out opens the gate and the
    // notify frees all the others.
    gates_[route].open = true;
    inFlightChanged_.notify_all();
}

// Since opened gates stay open, later requests on these routes also pass without waiting.
void FakeGmailServer::releaseHolds() {
    std::lock_guard guard(lock_);
    for (auto& [route, gate] : gates_) {
        gate.open = true;
    }
    inFlightChanged_.notify_all();
}

void FakeGmailServer::leave(const std::string& route) {
    std::lock_guard guard(lock_);
    --inFlight_[route];
    // Wakes gate waiters so they recheck; a falling count never satisfies their predicate by
    // itself.
    inFlightChanged_.notify_all();
}

// Accepts exactly two parts. The Content-Type must begin with "multipart/related; boundary=", and
// everything after that is taken as the boundary. The body must start with "--boundary\r\n" and
// end with "\r\n--boundary--\r\n", with no trailing bytes.
std::optional<FakeGmailServer::Upload> FakeGmailServer::parseUpload(const Request& request) const {
    Upload upload;
    upload.method = request.method;
    upload.path = request.path.substr(uploadPrefix.size());
    upload.contentType = request.contentType;
    const std::string prefix = "multipart/related; boundary=";
    if (!request.contentType.starts_with(prefix)) {
        return std::nullopt;
    }
    upload.boundary = request.contentType.substr(prefix.size());
    const std::string delimiter = "--" + upload.boundary;
    const std::string& body = request.body;
    if (upload.boundary.empty() || !body.starts_with(delimiter + "\r\n")) {
        return std::nullopt;
    }
    const std::string closing = "\r\n" + delimiter + "--\r\n";
    if (!body.ends_with(closing)) {
        return std::nullopt;
    }
    // The message may hold anything but the boundary: split on the first
    // inner delimiter only and take the rest up to the closing one.
    const std::string inner = "\r\n" + delimiter + "\r\n";
    // The first inner delimiter after the opening one separates the metadata part from the message
    // part.
    const auto second = body.find(inner, delimiter.size());
    if (second == std::string::npos) {
        return std::nullopt;
    }
    // Headers end at the first blank line; each "Content-Type: " header is appended to
    // partContentTypes in order, matched case-sensitively, and 14 is that prefix's length.
    auto part = [&](std::string_view text, std::string& content) {
        const auto end = text.find("\r\n\r\n");
        if (end == std::string_view::npos) {
            return false;
        }
        for (const auto& line : split(text.substr(0, end), '\n')) {
            std::string header = line;
            if (header.ends_with('\r')) {
                header.pop_back();
            }
            if (header.starts_with("Content-Type: ")) {
                upload.partContentTypes.push_back(header.substr(14));
            }
        }
        content = text.substr(end + 4);
        return true;
    };
    const std::string_view all(body);
    // firstStart skips the opening delimiter and its CRLF. Example with boundary "b":
    // "--b\r\nH\r\n\r\n{}\r\n--b\r\nH\r\n\r\nRAW\r\n--b--\r\n" yields metadata "{}" and raw "RAW".
    const auto firstStart = delimiter.size() + 2;
    const auto secondStart = second + inner.size();
    if (!part(all.substr(firstStart, second - firstStart), upload.metadata) ||
        !part(all.substr(secondStart, body.size() - closing.size() - secondStart), upload.raw)) {
        return std::nullopt;
    }
    // A message part that contains the delimiter, such as a third part, rejects the whole upload.
    if (upload.raw.find(delimiter) != std::string::npos) {
        return std::nullopt;
    }
    return upload;
}

// --- Public helpers --------------------------------------------------------

void FakeGmailServer::setEmail(std::string email) {
    std::lock_guard guard(lock_);
    email_ = std::move(email);
}

std::string FakeGmailServer::addMessage(Message message) {
    std::lock_guard guard(lock_);
    return storeMessage(std::move(message));
}

// Each addMessage call takes lock_ on its own. Message i gets internalDate 1700000000000 + i*1000,
// so message 3 is "1700000003000" and later messages are newer.
std::vector<std::string> FakeGmailServer::addMessages(int count,
                                                      const std::set<std::string>& labelIds) {
    std::vector<std::string> ids;
    for (int i = 1; i <= count; ++i) {
        Message message;
        message.labelIds = labelIds;
        message.raw = "From: Sender " + std::to_string(i) + " <sender" + std::to_string(i) +
                      "@example.com>\r\nTo: me@example.com\r\nSubject: Message " +
                      std::to_string(i) + "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n\r\nBody " +
                      std::to_string(i) + "\r\n";
        message.internalDate = std::to_string(1700000000000LL + i * 1000LL);
        message.snippet = "Body " + std::to_string(i);
        ids.push_back(addMessage(std::move(message)));
    }
    return ids;
}

// An unknown id does nothing; record runs before erase because it reads the message.
void FakeGmailServer::deleteMessage(const std::string& id) {
    std::lock_guard guard(lock_);
    const auto it = std::find_if(messages_.begin(), messages_.end(),
                                 [&](const Message& m) { return m.id == id; });
    if (it != messages_.end()) {
        record("messagesDeleted", *it);
        messages_.erase(it);
    }
}

void FakeGmailServer::changeLabels(const std::string& id, const std::set<std::string>& add,
                                   const std::set<std::string>& remove) {
    std::lock_guard guard(lock_);
    // An unknown id is ignored.
    if (Message* message = find(id)) {
        changeLabelsLocked(*message, add, remove);
    }
}

// nextID_ is shared with addDraft, so numbering interleaves: a first addLabel gives "Label_1" and
// a following addDraft with no id gives "r2". Duplicate ids or names are not checked.
std::string FakeGmailServer::addLabel(Label label) {
    std::lock_guard guard(lock_);
    if (label.id.empty()) {
        label.id = "Label_" + std::to_string(nextID_++);
    }
    labels_.push_back(label);
    return label.id;
}

std::string FakeGmailServer::addUserLabel(const std::string& name) {
    Label label;
    label.name = name;
    return addLabel(std::move(label));
}

// The message and the draft entry are added under one hold of lock_, so no request sees a draft
// without its message.
std::string FakeGmailServer::addDraft(const std::string& raw, std::string draftID) {
    std::lock_guard guard(lock_);
    Message message;
    message.raw = raw;
    message.labelIds = {"DRAFT"};
    const std::string messageId = storeMessage(std::move(message));
    if (draftID.empty()) {
        draftID = "r" + std::to_string(nextID_++);
    }
    drafts_.push_back({draftID, messageId});
    return draftID;
}

// Returns a copy, so later changes do not show through.
std::optional<FakeGmailServer::Message> FakeGmailServer::message(const std::string& id) const {
    std::lock_guard guard(lock_);
    const Message* found = find(id);
    return found ? std::optional<Message>(*found) : std::nullopt;
}

std::vector<FakeGmailServer::Label> FakeGmailServer::labels() const {
    std::lock_guard guard(lock_);
    return labels_;
}

std::vector<std::pair<std::string, std::string>> FakeGmailServer::drafts() const {
    std::lock_guard guard(lock_);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& draft : drafts_) {
        out.emplace_back(draft.id, draft.messageId);
    }
    return out;
}

std::string FakeGmailServer::historyId() const {
    std::lock_guard guard(lock_);
    return std::to_string(historyId_);
}

void FakeGmailServer::expireHistory() {
    std::lock_guard guard(lock_);
    // The oldest kept id moves one past the current one, so every history id handed out so far is
    // now too old.
    oldestHistoryId_ = historyId_ + 1;
}

std::string FakeGmailServer::currentToken() const {
    std::lock_guard guard(lock_);
    return token_;
}

void FakeGmailServer::revokeToken() {
    std::lock_guard guard(lock_);
    // The new value is one no client holds, so every API request fails the check in handle until a
    // fresh token is in use.
    token_ = "revoked-" + std::to_string(++tokensIssued_);
}

void FakeGmailServer::fail(const std::string& route, Fault fault) {
    std::lock_guard guard(lock_);
    // Faults queue per route in the order given, and handle takes the first one that matches.
    faults_[route].push_back(std::move(fault));
}

void FakeGmailServer::setLatency(const std::string& route, std::chrono::milliseconds latency) {
    std::lock_guard guard(lock_);
    latency_[route] = latency;
}

// Replaces any gate on the route with a closed one; inFlight_ is left as it is.
void FakeGmailServer::holdUntilInFlight(const std::string& route, int count,
                                        std::chrono::milliseconds timeout) {
    std::lock_guard guard(lock_);
    gates_[route] = Gate{count, timeout, false};
}

std::vector<FakeGmailServer::Request> FakeGmailServer::requests() const {
    std::lock_guard guard(lock_);
    return log_;
}

std::vector<FakeGmailServer::Request> FakeGmailServer::requests(const std::string& route) const {
    std::lock_guard guard(lock_);
    std::vector<Request> out;
    for (const auto& request : log_) {
        if (request.route == route) {
            out.push_back(request);
        }
    }
    return out;
}

std::size_t FakeGmailServer::count(const std::string& route) const {
    return requests(route).size();
}

// Zero for a route never entered, or not entered since clearLog.
int FakeGmailServer::maxInFlight(const std::string& route) const {
    std::lock_guard guard(lock_);
    const auto it = maxInFlight_.find(route);
    return it == maxInFlight_.end() ? 0 : it->second;
}

std::vector<FakeGmailServer::Upload> FakeGmailServer::uploads() const {
    std::lock_guard guard(lock_);
    return uploads_;
}

long FakeGmailServer::tlsConnections() const {
    // Zero until the server has handed over its SSL_CTX through the constructor's callback.
    return context_ ? SSL_CTX_sess_accept(context_) : 0;
}

// Only the observations are cleared; the mailbox, faults, latency, gates and the current inFlight_
// counts stay.
void FakeGmailServer::clearLog() {
    std::lock_guard guard(lock_);
    log_.clear();
    uploads_.clear();
    maxInFlight_.clear();
}

} // namespace qp::test
