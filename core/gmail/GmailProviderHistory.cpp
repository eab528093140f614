#include "gmail/GmailJSON.hpp"
#include "gmail/GmailProvider.hpp"
#include "model/MailError.hpp"
#include "util/Json.hpp"

namespace qp {

bool GmailProvider::syncHistory() {
    state_->load();
    const auto start = state_->historyId();
    if (!start) {
        resetBaseline();
        return true;
    }
    bool changed = false;
    std::optional<std::string> newest;
    std::optional<std::string> pageToken;
    for (;;) {
        AuthorizedAPI::Call call("history");
        call.query = {{"startHistoryId", *start},
                      {"maxResults", std::to_string(Limits::historyPageSize)}};
        if (pageToken) {
            call.query.push_back({"pageToken", *pageToken});
        }
        Json answer;
        try {
            answer = gmailjson::readObject(api_.request(call));
        } catch (const MailError& error) {
            // The history before the stored id is gone: start again from now.
            if (error.kind() == MailError::Kind::http && error.status() == 404) {
                resetBaseline();
                return true;
            }
            if (error.kind() == MailError::Kind::cancelled) {
                throw;
            }
            return false;
        } catch (const std::exception&) {
            // A failed feed leaves the state as the pages so far made it; the
            // listing goes on with what is known.
            return false;
        }
        const auto records = gmailjson::objects(answer, "history");
        if (!records.empty()) {
            changed = true;
        }
        for (const Json* record : records) {
            for (const Json* deleted : gmailjson::objects(*record, "messagesDeleted")) {
                if (const Json* message = gmailjson::object(*deleted, "message")) {
                    if (auto id = gmailjson::text(*message, "id")) {
                        state_->remove(*id);
                    }
                }
            }
            for (const bool adding : {true, false}) {
                for (const Json* change :
                     gmailjson::objects(*record, adding ? "labelsAdded" : "labelsRemoved")) {
                    const Json* message = gmailjson::object(*change, "message");
                    const auto id = message ? gmailjson::text(*message, "id") : std::nullopt;
                    if (!id) {
                        continue;
                    }
                    const auto labels = gmailjson::texts(*change, "labelIds");
                    state_->apply({*id}, adding ? labels : std::vector<std::string>{},
                                  adding ? std::vector<std::string>{} : labels);
                }
            }
        }
        if (auto id = gmailjson::text(answer, "historyId")) {
            newest = std::move(id);
        }
        pageToken = gmailjson::text(answer, "nextPageToken");
        if (!pageToken) {
            break;
        }
    }
    if (newest) {
        state_->setHistoryId(*newest);
    }
    return changed;
}

void GmailProvider::resetBaseline() {
    const Json profile = gmailjson::readObject(
        api_.request(AuthorizedAPI::Call("profile", "GET", {{"fields", "historyId"}})));
    state_->reset(gmailjson::text(profile, "historyId"));
    index_->reset();
}

} // namespace qp
