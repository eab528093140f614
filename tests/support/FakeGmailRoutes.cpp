// The Gmail API answers of FakeGmailServer, built from its in-memory mailbox.
#include "support/FakeGmailServer.hpp"
#include "util/Base64.hpp"
#include "util/Json.hpp"
#include "util/UnicodeText.hpp"

#include <algorithm>

namespace qp::test {

namespace {

// Builds the JSON error body, {"error":{"code":...,"message":...}}. Each caller also passes the
// same code as the HTTP status of its Answer.
std::string error(int code, const std::string& message) {
    Json body;
    body["error"] = {{"code", code}, {"message", message}};
    return body.dump();
}

// Collects every value of a query parameter that may repeat, in request order. For example,
// labelIds=INBOX&labelIds=UNREAD gives {"INBOX","UNREAD"}, and an absent name gives an empty
// vector.
std::vector<std::string> values(const FakeGmailServer::Request& request, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& [key, value] : request.query) {
        if (key == name) {
            out.push_back(value);
        }
    }
    return out;
}

// Returns the first value of a query parameter, or nothing when it is absent; any later repeats
// are ignored.
std::optional<std::string> value(const FakeGmailServer::Request& request, const std::string& name) {
    auto all = values(request, name);
    return all.empty() ? std::nullopt : std::optional<std::string>(all.front());
}

// Parses a count with std::stoul. When the text is absent, or stoul throws because there are no
// leading digits or the value is out of range, fallback is returned. Trailing characters after the
// digits are accepted, so "20x" gives 20.
std::size_t number(const std::optional<std::string>& text, std::size_t fallback) {
    if (!text) {
        return fallback;
    }
    try {
        return static_cast<std::size_t>(std::stoul(*text));
    } catch (const std::exception&) {
        return fallback;
    }
}

// The header fields of an RFC 5322 source, unfolded, in order.
std::vector<std::pair<std::string, std::string>> headerFields(std::string_view raw) {
    // Splits lines on LF and drops a trailing CR from each, so both CRLF and bare-LF sources give
    // the same fields.
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t start = 0;
    while (start < raw.size()) {
        auto end = raw.find('\n', start);
        if (end == std::string_view::npos) {
            end = raw.size();
        }
        std::string line(raw.substr(start, end - start));
        start = end + 1;
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        // The first empty line ends the header section, so body lines are never read as fields.
        if (line.empty()) {
            break;
        }
        // A line that starts with a space or tab continues the previous field and is appended with
        // its leading whitespace intact. For example, "Subject: a" followed by " b" gives the
        // value "a b".
        if ((line[0] == ' ' || line[0] == '\t') && !fields.empty()) {
            fields.back().second += line;
            continue;
        }
        const auto colon = line.find(':');
        // Lines without a colon are not fields and are skipped.
        if (colon == std::string::npos) {
            continue;
        }
        std::string fieldValue = line.substr(colon + 1);
        // Only the whitespace after the colon is stripped; trailing whitespace stays. A value made
        // only of blanks becomes empty, because erase from npos is handled as erase to the end.
        fieldValue.erase(0, fieldValue.find_first_not_of(" \t"));
        fields.emplace_back(line.substr(0, colon), fieldValue);
    }
    return fields;
}

// std::set iterates in sorted order, so every labelIds array comes out in ascending order whatever
// order the labels were added in.
Json labelIdsJson(const std::set<std::string>& labels) {
    Json out = Json::array();
    for (const auto& label : labels) {
        out.push_back(label);
    }
    return out;
}

// The short form of a message in answers: id, thread and labels.
Json messageJson(const FakeGmailServer::Message& message) {
    // This short form is the answer of send, trash, sendDraft and format=minimal, and the
    // "message" part of each history record.
    return {{"id", message.id},
            {"threadId", message.threadId},
            {"labelIds", labelIdsJson(message.labelIds)}};
}

// The request's JSON body, or nothing when it is not JSON.
std::optional<Json> jsonBody(const std::string& body) {
    // Any body that fails to parse gives nothing, and each caller answers it with 400 and
    // invalidJSON.
    try {
        return json::parse(body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const std::string invalidJSON = "Invalid JSON payload received.";
const std::string notFound = "Requested entity was not found.";

} // namespace

// Fills in fields the caller left empty. The id is "18c" plus nextID_ as 13 hex digits, so nextID_
// 255 gives "18c00000000000ff". The thread defaults to the message's own id, so the message starts
// a thread of its own. sizeEstimate defaults to the byte length of raw. nextID_ is also used for
// label and draft ids, so all three kinds of id draw from one counter. Each stored message adds a
// messagesAdded history record.
std::string FakeGmailServer::storeMessage(Message message) {
    if (message.id.empty()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "18c%013llx",
                      static_cast<unsigned long long>(nextID_++));
        message.id = buffer;
    }
    if (message.threadId.empty()) {
        message.threadId = message.id;
    }
    if (message.sizeEstimate == 0) {
        message.sizeEstimate = static_cast<std::int64_t>(message.raw.size());
    }
    messages_.push_back(message);
    record("messagesAdded", message);
    return message.id;
}

// Linear search that returns the first message whose id matches, or null.
FakeGmailServer::Message* FakeGmailServer::find(const std::string& id) {
    for (auto& message : messages_) {
        if (message.id == id) {
            return &message;
        }
    }
    return nullptr;
}

const FakeGmailServer::Message* FakeGmailServer::find(const std::string& id) const {
    // The const_cast only reuses the search; the non-const find changes nothing.
    return const_cast<FakeGmailServer*>(this)->find(id);
}

// Appends one history record for one message. historyId_ is raised first, so each change gets its
// own id, one above the last. The labelIds in "message" are taken after the change. The record is
// kept as dumped text and parsed again by history().
void FakeGmailServer::record(const std::string& kind, const Message& message,
                             const std::set<std::string>& labels) {
    Json entry;
    entry["message"] = {{"id", message.id},
                        {"threadId", message.threadId},
                        {"labelIds", labelIdsJson(message.labelIds)}};
    // Only label changes also carry the labels that changed.
    if (kind == "labelsAdded" || kind == "labelsRemoved") {
        entry["labelIds"] = labelIdsJson(labels);
    }
    ++historyId_;
    Json historyRecord;
    historyRecord["id"] = std::to_string(historyId_);
    historyRecord["messages"] = Json::array({{{"id", message.id}, {"threadId", message.threadId}}});
    historyRecord[kind] = Json::array({entry});
    history_.emplace_back(historyId_, historyRecord.dump());
}

// A label that is in both add and remove is only removed. Only real changes are reported, so a
// call that changes nothing writes no history. For example, {INBOX,UNREAD} with add {TRASH} and
// remove {INBOX,SPAM} gives added {TRASH} and removed {INBOX}, which are two records with
// consecutive ids, labelsAdded first.
void FakeGmailServer::changeLabelsLocked(Message& message, const std::set<std::string>& add,
                                         const std::set<std::string>& remove) {
    std::set<std::string> added;
    std::set<std::string> removed;
    for (const auto& label : add) {
        if (!remove.contains(label) && message.labelIds.insert(label).second) {
            added.insert(label);
        }
    }
    for (const auto& label : remove) {
        if (message.labelIds.erase(label) > 0) {
            removed.insert(label);
        }
    }
    if (!added.empty()) {
        record("labelsAdded", message, added);
    }
    if (!removed.empty()) {
        record("labelsRemoved", message, removed);
    }
}

// Each call issues "token-N" with N one higher than before and replaces token_, so the previous
// token no longer equals token_.
FakeGmailServer::Answer FakeGmailServer::token() {
    token_ = "token-" + std::to_string(++tokensIssued_);
    Json body = {{"access_token", token_}, {"expires_in", 3600}, {"token_type", "Bearer"}};
    return {200, body.dump()};
}

FakeGmailServer::Answer FakeGmailServer::profile() const {
    // threadsTotal is reported as the message count, not as the number of distinct threads.
    Json body = {{"emailAddress", email_},
                 {"messagesTotal", static_cast<std::int64_t>(messages_.size())},
                 {"threadsTotal", static_cast<std::int64_t>(messages_.size())},
                 {"historyId", std::to_string(historyId_)}};
    return {200, body.dump()};
}

// startHistoryId is required. A start below oldestHistoryId_ is answered 404, and a non-numeric
// start is read as 0.
FakeGmailServer::Answer FakeGmailServer::history(const Request& request) const {
    const auto startText = value(request, "startHistoryId");
    if (!startText) {
        return {400, error(400, "Missing startHistoryId")};
    }
    const auto start = static_cast<std::int64_t>(number(startText, 0));
    if (start < oldestHistoryId_) {
        return {404, error(404, notFound)};
    }
    // maxResults defaults to 100 and is capped at 500. pageToken is a plain offset into the
    // filtered list, which is the form nextPageToken takes below.
    const std::size_t size = std::min<std::size_t>(number(value(request, "maxResults"), 100), 500);
    const std::size_t offset = number(value(request, "pageToken"), 0);
    std::vector<const std::string*> records;
    for (const auto& [id, text] : history_) {
        // Only records after the start are listed, so passing the historyId that profile just
        // returned gives no records until the next change.
        if (id > start) {
            records.push_back(&text);
        }
    }
    Json body = Json::object();
    Json page = Json::array();
    // With 250 records and maxResults=100, the pages are records 0–99 (token "100"), then 100–199
    // (token "200"), then the last 50 with no token.
    for (std::size_t i = offset; i < records.size() && i < offset + size; ++i) {
        page.push_back(json::parse(*records[i]));
    }
    // The "history" key is left out when the page is empty, and historyId is always the current
    // one.
    if (!page.empty()) {
        body["history"] = page;
    }
    if (offset + size < records.size()) {
        body["nextPageToken"] = std::to_string(offset + size);
    }
    body["historyId"] = std::to_string(historyId_);
    return {200, body.dump()};
}

// Lists messages newest first by walking messages_ backwards. Every wanted label must be present.
FakeGmailServer::Answer FakeGmailServer::listMessages(const Request& request) const {
    const auto wanted = values(request, "labelIds");
    const auto search = value(request, "q");
    // SPAM and TRASH messages are hidden unless includeSpamTrash=true or one of those labels is
    // asked for by labelIds.
    const bool spamTrash = value(request, "includeSpamTrash") == "true" ||
                           std::count(wanted.begin(), wanted.end(), "SPAM") > 0 ||
                           std::count(wanted.begin(), wanted.end(), "TRASH") > 0;
    std::vector<const Message*> matched;
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
        const Message& message = *it;
        if (!std::all_of(wanted.begin(), wanted.end(), [&](const std::string& label) {
                return message.labelIds.contains(label);
            })) {
            continue;
        }
        if (!spamTrash &&
            (message.labelIds.contains("SPAM") || message.labelIds.contains("TRASH"))) {
            continue;
        }
        // q is not search syntax. It is an ASCII case-insensitive substring match against the
        // whole raw source, headers and body alike.
        if (search && !search->empty() &&
            text::asciiLowercased(message.raw).find(text::asciiLowercased(*search)) ==
                std::string::npos) {
            continue;
        }
        matched.push_back(&message);
    }
    const std::size_t size = std::min<std::size_t>(number(value(request, "maxResults"), 100), 500);
    const std::size_t offset = number(value(request, "pageToken"), 0);
    Json body = Json::object();
    Json page = Json::array();
    for (std::size_t i = offset; i < matched.size() && i < offset + size; ++i) {
        page.push_back({{"id", matched[i]->id}, {"threadId", matched[i]->threadId}});
    }
    if (!page.empty()) {
        body["messages"] = page;
    }
    if (offset + size < matched.size()) {
        body["nextPageToken"] = std::to_string(offset + size);
    }
    // resultSizeEstimate is the exact number of matches across all pages, not only the count on
    // this page.
    body["resultSizeEstimate"] = static_cast<std::int64_t>(matched.size());
    return {200, body.dump()};
}

// format defaults to "full". "minimal" gives only id, thread and labels, and "raw" adds the
// base64url source. Any other format, including "metadata" and unknown values, also adds snippet,
// sizeEstimate, internalDate and a payload that holds only mimeType and headers.
FakeGmailServer::Answer FakeGmailServer::getMessage(const std::string& id,
                                                    const Request& request) const {
    const Message* message = find(id);
    if (message == nullptr) {
        return {404, error(404, notFound)};
    }
    const std::string format = value(request, "format").value_or("full");
    Json body = messageJson(*message);
    if (format == "minimal") {
        return {200, body.dump()};
    }
    if (format == "raw") {
        body["raw"] = base64::encodeURL(message->raw);
        return {200, body.dump()};
    }
    body["snippet"] = message->snippet;
    body["sizeEstimate"] = message->sizeEstimate;
    if (message->internalDate) {
        body["internalDate"] = *message->internalDate;
    }
    const auto wantedHeaders = values(request, "metadataHeaders");
    Json headers = Json::array();
    for (const auto& [name, fieldValue] : headerFields(message->raw)) {
        // metadataHeaders filters only under format=metadata, matching names ASCII
        // case-insensitively; an empty list keeps every header. Repeated fields stay in source
        // order.
        const bool wanted =
            format != "metadata" || wantedHeaders.empty() ||
            std::any_of(wantedHeaders.begin(), wantedHeaders.end(), [&](const std::string& w) {
                return text::equalsIgnoringAsciiCase(w, name);
            });
        if (wanted) {
            headers.push_back({{"name", name}, {"value", fieldValue}});
        }
    }
    body["payload"] = {{"mimeType", message->mimeType}, {"headers", headers}};
    return {200, body.dump()};
}

// The body must be an object with an "ids" array. Label entries that are not strings are dropped.
// Unknown ids are skipped without error.
FakeGmailServer::Answer FakeGmailServer::batchModify(const Request& request) {
    const auto parsed = jsonBody(request.body);
    if (!parsed) {
        return {400, error(400, invalidJSON)};
    }
    Json body = *parsed;
    if (!body.is_object() || !body.contains("ids") || !body["ids"].is_array()) {
        return {400, error(400, "Invalid ids")};
    }
    auto labels = [&](const char* key) {
        std::set<std::string> out;
        if (body.contains(key) && body[key].is_array()) {
            for (const auto& label : body[key]) {
                if (label.is_string()) {
                    out.insert(label.get<std::string>());
                }
            }
        }
        return out;
    };
    const auto add = labels("addLabelIds");
    const auto remove = labels("removeLabelIds");
    for (const auto& id : body["ids"]) {
        // A non-string id stops with 400, and ids before it have already been changed.
        if (!id.is_string()) {
            return {400, error(400, "Invalid id")};
        }
        if (Message* message = find(id.get<std::string>())) {
            changeLabelsLocked(*message, add, remove);
        }
    }
    // Success is 204 with an empty body.
    return {204, ""};
}

FakeGmailServer::Answer FakeGmailServer::trashMessage(const std::string& id) {
    Message* message = find(id);
    if (message == nullptr) {
        return {404, error(404, notFound)};
    }
    // Trashing adds TRASH and removes INBOX and SPAM. A message already in trash gets no new
    // history record.
    changeLabelsLocked(*message, {"TRASH"}, {"INBOX", "SPAM"});
    Json body = messageJson(*message);
    return {200, body.dump()};
}

// The parsed upload is kept in uploads_ before its metadata is checked, so tests see it even when
// the request is answered 400.
std::optional<FakeGmailServer::Upload> FakeGmailServer::acceptUpload(const Request& request) {
    auto upload = parseUpload(request);
    if (!upload) {
        return std::nullopt;
    }
    uploads_.push_back(*upload);
    const auto metadata = jsonBody(upload->metadata);
    if (!metadata || !metadata->is_object()) {
        return std::nullopt; // Gmail refuses metadata that is not a JSON object
    }
    return upload;
}

// For a sent message, threadId is at the top level of the metadata; for a draft, it sits under
// "message". When it is missing or not a string, the result is nothing, and callers turn that into
// "" so storeMessage starts a new thread.
std::optional<std::string> FakeGmailServer::threadOf(const Upload& upload, bool draft) {
    const auto metadata = jsonBody(upload.metadata);
    if (!metadata || !metadata->is_object()) {
        return std::nullopt;
    }
    const Json* holder = &*metadata;
    if (draft) {
        const auto it = metadata->find("message");
        if (it == metadata->end() || !it->is_object()) {
            return std::nullopt;
        }
        holder = &*it;
    }
    const auto thread = holder->find("threadId");
    if (thread == holder->end() || !thread->is_string()) {
        return std::nullopt;
    }
    return thread->get<std::string>();
}

FakeGmailServer::Answer FakeGmailServer::sendMessage(const Request& request) {
    const auto upload = acceptUpload(request);
    if (!upload) {
        return {400, error(400, "Malformed multipart body")};
    }
    Message message;
    message.raw = upload->raw;
    // A sent message carries only SENT. The answer is read back through find because storeMessage
    // filled in the id and thread.
    message.labelIds = {"SENT"};
    message.threadId = threadOf(*upload, false).value_or("");
    const std::string id = storeMessage(std::move(message));
    return {200, messageJson(*find(id)).dump()};
}

FakeGmailServer::Answer FakeGmailServer::listLabels() const {
    Json list = Json::array();
    for (const auto& label : labels_) {
        Json entry = {{"id", label.id}, {"name", label.name}, {"type", label.type}};
        // labelListVisibility appears only when the label has one; the list carries no counts.
        if (label.labelListVisibility) {
            entry["labelListVisibility"] = *label.labelListVisibility;
        }
        list.push_back(entry);
    }
    return {200, Json{{"labels", list}}.dump()};
}

// Counts come from the messages carrying the label, unless the label holds fixed messagesTotal or
// messagesUnread values.
FakeGmailServer::Answer FakeGmailServer::getLabel(const std::string& id) const {
    const auto label =
        std::find_if(labels_.begin(), labels_.end(), [&](const Label& l) { return l.id == id; });
    if (label == labels_.end()) {
        return {404, error(404, notFound)};
    }
    std::int64_t total = 0;
    std::int64_t unread = 0;
    for (const auto& message : messages_) {
        if (message.labelIds.contains(id)) {
            ++total;
            unread += message.labelIds.contains("UNREAD") ? 1 : 0;
        }
    }
    // For DRAFT, the total is the number of drafts, while the unread count still comes from the
    // messages.
    if (id == "DRAFT") {
        total = static_cast<std::int64_t>(drafts_.size());
    }
    Json body = {{"id", label->id},
                 {"name", label->name},
                 {"type", label->type},
                 {"messagesTotal", label->messagesTotal.value_or(total)},
                 {"messagesUnread", label->messagesUnread.value_or(unread)}};
    return {200, body.dump()};
}

FakeGmailServer::Answer FakeGmailServer::createLabel(const Request& request) {
    const auto parsed = jsonBody(request.body);
    if (!parsed) {
        return {400, error(400, invalidJSON)};
    }
    Json body = *parsed;
    if (!body.contains("name") || !body["name"].is_string()) {
        return {400, error(400, "Invalid label name")};
    }
    const std::string name = body["name"].get<std::string>();
    for (const auto& label : labels_) {
        // Names are compared ASCII case-insensitively, so "Work" conflicts with "work" and gets
        // 409.
        if (text::asciiLowercased(label.name) == text::asciiLowercased(name)) {
            return {409, error(409, "Label name exists or conflicts")};
        }
    }
    Label label;
    // The id comes from the shared counter, so an id such as "Label_7" means 7 was the next
    // number. The answer always gives type "user".
    label.id = "Label_" + std::to_string(nextID_++);
    label.name = name;
    if (body.contains("labelListVisibility") && body["labelListVisibility"].is_string()) {
        label.labelListVisibility = body["labelListVisibility"].get<std::string>();
    }
    labels_.push_back(label);
    Json answer = {{"id", label.id}, {"name", label.name}, {"type", "user"}};
    return {200, answer.dump()};
}

FakeGmailServer::Answer FakeGmailServer::patchLabel(const std::string& id, const Request& request) {
    // The body is parsed before the label is looked up, so bad JSON gets 400 even for an unknown
    // id. Only a string "name" is applied.
    const auto parsed = jsonBody(request.body);
    if (!parsed) {
        return {400, error(400, invalidJSON)};
    }
    Json body = *parsed;
    const auto label =
        std::find_if(labels_.begin(), labels_.end(), [&](const Label& l) { return l.id == id; });
    if (label == labels_.end()) {
        return {404, error(404, notFound)};
    }
    if (body.contains("name") && body["name"].is_string()) {
        label->name = body["name"].get<std::string>();
    }
    Json answer = {{"id", label->id}, {"name", label->name}, {"type", label->type}};
    return {200, answer.dump()};
}

FakeGmailServer::Answer FakeGmailServer::deleteLabel(const std::string& id) {
    const auto label =
        std::find_if(labels_.begin(), labels_.end(), [&](const Label& l) { return l.id == id; });
    if (label == labels_.end()) {
        return {404, error(404, notFound)};
    }
    // The id is stripped from every message directly, and no history record is written for it.
    labels_.erase(label);
    for (auto& message : messages_) {
        message.labelIds.erase(id);
    }
    return {204, ""};
}

// Drafts are listed in creation order, unlike listMessages. A draft whose message is gone reports
// its message id as the thread.
FakeGmailServer::Answer FakeGmailServer::listDrafts(const Request& request) const {
    const std::size_t size = std::min<std::size_t>(number(value(request, "maxResults"), 100), 500);
    const std::size_t offset = number(value(request, "pageToken"), 0);
    Json body = Json::object();
    Json page = Json::array();
    for (std::size_t i = offset; i < drafts_.size() && i < offset + size; ++i) {
        const Message* message = find(drafts_[i].messageId);
        page.push_back({{"id", drafts_[i].id},
                        {"message",
                         {{"id", drafts_[i].messageId},
                          {"threadId", message ? message->threadId : drafts_[i].messageId}}}});
    }
    if (!page.empty()) {
        body["drafts"] = page;
    }
    if (offset + size < drafts_.size()) {
        body["nextPageToken"] = std::to_string(offset + size);
    }
    body["resultSizeEstimate"] = static_cast<std::int64_t>(drafts_.size());
    return {200, body.dump()};
}

FakeGmailServer::Answer FakeGmailServer::createDraft(const Request& request) {
    const auto upload = acceptUpload(request);
    if (!upload) {
        return {400, error(400, "Malformed multipart body")};
    }
    Message message;
    message.raw = upload->raw;
    message.labelIds = {"DRAFT"};
    message.threadId = threadOf(*upload, true).value_or("");
    const std::string messageId = storeMessage(std::move(message));
    // The draft id is taken after the message id from the same counter: with nextID_ 5, the
    // message is "18c0000000000005" and the draft is "r6".
    const std::string draftId = "r" + std::to_string(nextID_++);
    drafts_.push_back({draftId, messageId});
    Json body = {{"id", draftId}, {"message", {{"id", messageId}}}};
    return {200, body.dump()};
}

// Updating a draft replaces its message. The old message is erased with a messagesDeleted record,
// and the new one keeps the old thread; any threadId in the metadata is not used here.
FakeGmailServer::Answer FakeGmailServer::updateDraft(const std::string& id,
                                                     const Request& request) {
    const auto upload = acceptUpload(request);
    if (!upload) {
        return {400, error(400, "Malformed multipart body")};
    }
    const auto draft = std::find_if(drafts_.begin(), drafts_.end(),
                                    [&](const StoredDraft& d) { return d.id == id; });
    if (draft == drafts_.end()) {
        return {404, error(404, notFound)};
    }
    // Gmail gives the updated draft a new message.
    const auto old = std::find_if(messages_.begin(), messages_.end(),
                                  [&](const Message& m) { return m.id == draft->messageId; });
    Message message;
    message.raw = upload->raw;
    message.labelIds = {"DRAFT"};
    // When the old message is missing, the new one starts its own thread in storeMessage.
    if (old != messages_.end()) {
        message.threadId = old->threadId;
        record("messagesDeleted", *old);
        messages_.erase(old);
    }
    const std::string messageId = storeMessage(std::move(message));
    draft->messageId = messageId;
    // The draft keeps its id, and only its message id changes.
    Json body = {{"id", id}, {"message", {{"id", messageId}}}};
    return {200, body.dump()};
}

// The draft id comes from the JSON body. The draft is dropped from the list before its message is
// looked up.
FakeGmailServer::Answer FakeGmailServer::sendDraft(const Request& request) {
    const auto parsed = jsonBody(request.body);
    if (!parsed) {
        return {400, error(400, invalidJSON)};
    }
    Json body = *parsed;
    if (!body.contains("id") || !body["id"].is_string()) {
        return {400, error(400, "Missing draft id")};
    }
    const std::string id = body["id"].get<std::string>();
    const auto draft = std::find_if(drafts_.begin(), drafts_.end(),
                                    [&](const StoredDraft& d) { return d.id == id; });
    if (draft == drafts_.end()) {
        return {404, error(404, notFound)};
    }
    const std::string messageId = draft->messageId;
    drafts_.erase(draft);
    Message* message = find(messageId);
    if (message == nullptr) {
        return {400, error(400, "Draft has no message")};
    }
    // The message is kept, and DRAFT is swapped for SENT in place, so the sent message keeps its
    // id and thread.
    changeLabelsLocked(*message, {"SENT"}, {"DRAFT"});
    Json answer = messageJson(*message);
    return {200, answer.dump()};
}

} // namespace qp::test
