// Sending and drafts: the message goes up as one multipart upload of Gmail's
// metadata and the composed RFC 5322 text (Bcc included: Gmail delivers to
// those addresses and removes the header itself).
#include "gmail/GmailJSON.hpp"
#include "gmail/GmailPath.hpp"
#include "gmail/GmailProvider.hpp"
#include "mime/MessageComposer.hpp"
#include "util/Json.hpp"
#include "util/SHA256.hpp"
#include "util/UUID.hpp"

#include <set>

namespace qp {

namespace {

// Gmail's metadata for the uploaded message: an empty object unless the outgoing message carries a
// thread id, in which case it holds only threadId.
Json threadObject(const OutgoingMessage& message) {
    Json object = Json::object();
    if (message.threadID) {
        object["threadId"] = *message.threadID;
    }
    return object;
}

// Metadata for a draft upload: the draft id only when an existing draft is being replaced (absent
// when creating one), plus the message object with its thread id.
Json draftMetadata(const std::optional<std::string>& draftID, const OutgoingMessage& message) {
    Json object = Json::object();
    if (draftID) {
        object["id"] = *draftID;
    }
    object["message"] = threadObject(message);
    return object;
}

} // namespace

// Builds the multipart/related body by hand: the JSON metadata part, then the composed message
// part, each opened by --boundary, and the whole closed by --boundary--. The boundary includes a
// fresh random UUID so that it is unlikely to appear inside the message text.
void GmailProvider::upload(const std::string& path, const std::string& method, const Json& metadata,
                           const OutgoingMessage& message) {
    const std::string boundary = "qp_" + UUID::random().text();
    std::string body = "--" + boundary + "\r\n";
    body += "Content-Type: application/json; charset=UTF-8\r\n\r\n";
    body += metadata.dump();
    body += "\r\n--" + boundary + "\r\n";
    body += "Content-Type: message/rfc822\r\n\r\n";
    body += MessageComposer::build(message, now());
    body += "\r\n--" + boundary + "--\r\n";

    // Trailing slashes are stripped from the API base before uploadPath and path are appended, so
    // no slash from the base is doubled in the joined URL.
    std::string origin = apiBase_.absoluteString();
    while (origin.ends_with('/')) {
        origin.pop_back();
    }
    AuthorizedAPI::Call call(origin + std::string(uploadPath) + path + "?uploadType=multipart",
                             method);
    call.body = std::move(body);
    call.contentType = "multipart/related; boundary=" + boundary;
    api_.request(call);
}

// Finds the draft whose message id equals messageID by walking the drafts listing and asking only
// for draft and message ids. It stops at the first match, or returns nullopt when the pages run
// out, when a token repeats, or after Limits::draftsPages pages.
std::optional<std::string> GmailProvider::draftID(const std::string& messageID) {
    std::optional<std::string> pageToken;
    std::set<SHA256Digest> seenTokens;
    for (int page = 0; page < Limits::draftsPages; ++page) {
        AuthorizedAPI::Call call("drafts", "GET",
                                 {{"maxResults", std::to_string(Limits::draftsPageSize)},
                                  {"fields", "drafts(id,message/id),nextPageToken"}});
        if (pageToken) {
            call.query.push_back({"pageToken", *pageToken});
        }
        const Json answer = gmailjson::readObject(
            api_.request(call), {"drafts.id", "drafts.message.id", "nextPageToken"});
        for (const Json* draft : gmailjson::objects(answer, "drafts", true)) {
            const Json* draftMessage = gmailjson::object(*draft, "message");
            if (draftMessage != nullptr && gmailjson::text(*draftMessage, "id") == messageID) {
                return gmailjson::text(*draft, "id");
            }
        }
        auto next = gmailjson::text(answer, "nextPageToken");
        // A server that hands out a token it gave before (the same one, or a
        // cycle of them, or a new one every time) would keep us here forever.
        if (!next || !seenTokens.insert(sha256(*next)).second) {
            return std::nullopt;
        }
        pageToken = std::move(next);
    }
    return std::nullopt;
}

// When a replacing draft is found, that draft is first overwritten with the final message by PUT
// and then sent through drafts/send, so the draft itself is what gets sent. When no id is given or
// no draft matches, the message is sent directly through messages/send.
void GmailProvider::send(const OutgoingMessage& message,
                         const std::optional<std::string>& replacingDraft) {
    const auto draft = replacingDraft ? draftID(*replacingDraft) : std::nullopt;
    if (!draft) {
        upload("messages/send", "POST", threadObject(message), message);
        return;
    }
    upload("drafts/" + gmailpath::segment(*draft), "PUT", draftMetadata(draft, message), message);
    Json body = Json::object();
    body["id"] = *draft;
    AuthorizedAPI::Call call("drafts/send", "POST");
    call.json = &body;
    gmailjson::readObject(api_.request(call), {});
}

void GmailProvider::saveDraft(const OutgoingMessage& message,
                              const std::optional<std::string>& replacing) {
    // A replacing id that matches no draft falls back to creating a new draft by POST instead of
    // failing.
    const auto draft = replacing ? draftID(*replacing) : std::nullopt;
    if (draft) {
        upload("drafts/" + gmailpath::segment(*draft), "PUT", draftMetadata(draft, message),
               message);
    } else {
        upload("drafts", "POST", draftMetadata(std::nullopt, message), message);
    }
}

} // namespace qp
