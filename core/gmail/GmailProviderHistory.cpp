#include "gmail/GmailJSON.hpp"
#include "gmail/GmailProvider.hpp"
#include "model/MailError.hpp"
#include "util/Json.hpp"
#include "util/SHA256.hpp"

#include <set>

namespace qp {

bool GmailProvider::syncHistory() {
    return refreshHistory().changed;
}

GmailProvider::HistoryRefresh GmailProvider::refreshHistory() {
    HistoryRefresh refresh;
    state_->load();
    const auto start = state_->historyId();
    if (!start) {
        resetBaseline();
        refresh.changed = refresh.reloaded = true;
        return refresh;
    }
    std::optional<std::string> newest;
    std::optional<std::string> pageToken;
    // A server that hands out a token it gave before would keep the feed
    // (and the listing waiting for it) going round forever. Digests keep
    // what is remembered small however long the tokens are.
    std::set<SHA256Digest> seenTokens;
    for (;;) {
        if (refresh.pages == Limits::historyPages) {
            // A feed this long is not worth reading on: start again from now,
            // as when the history is gone.
            resetBaseline();
            refresh.changed = refresh.reloaded = true;
            return refresh;
        }
        AuthorizedAPI::Call call("history");
        call.query = {{"startHistoryId", *start},
                      {"maxResults", std::to_string(Limits::historyPageSize)}};
        if (pageToken) {
            call.query.push_back({"pageToken", *pageToken});
        }
        Json answer;
        try {
            answer = gmailjson::readObject(
                api_.request(call),
                {"history.messagesDeleted.message.id", "history.labelsAdded.message.id",
                 "history.labelsAdded.labelIds", "history.labelsRemoved.message.id",
                 "history.labelsRemoved.labelIds", "historyId", "nextPageToken"});
        } catch (const MailError& error) {
            // The history before the stored id is gone: start again from now.
            if (error.kind() == MailError::Kind::http && error.status() == 404) {
                resetBaseline();
                refresh.changed = refresh.reloaded = true;
                return refresh;
            }
            if (error.kind() == MailError::Kind::cancelled) {
                throw;
            }
            refresh.changed = false;
            return refresh;
        } catch (const std::exception&) {
            // A failed feed leaves the state as the pages so far made it; the
            // listing goes on with what is known.
            refresh.changed = false;
            return refresh;
        }
        ++refresh.pages;
        const auto records = gmailjson::objects(answer, "history");
        if (!records.empty()) {
            refresh.changed = true;
        }
        for (const Json* record : records) {
            for (const Json* deleted : gmailjson::objects(*record, "messagesDeleted")) {
                if (const Json* message = gmailjson::object(*deleted, "message")) {
                    if (auto id = gmailjson::text(*message, "id")) {
                        state_->remove(*id);
                        ++refresh.changes;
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
                    ++refresh.changes;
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
        if (!seenTokens.insert(sha256(*pageToken)).second) {
            refresh.changed = false; // as a failed feed: the stored history id stays
            return refresh;
        }
    }
    if (newest) {
        state_->setHistoryId(*newest);
    }
    return refresh;
}

void GmailProvider::resetBaseline() {
    const Json profile = gmailjson::readObject(
        api_.request(AuthorizedAPI::Call("profile", "GET", {{"fields", "historyId"}})),
        {"historyId"});
    state_->reset(gmailjson::text(profile, "historyId"));
    index_->reset();
}

} // namespace qp
