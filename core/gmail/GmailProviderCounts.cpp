// Unread counts from the labels' own counters.
#include "gmail/ForEachConcurrently.hpp"
#include "gmail/GmailJSON.hpp"
#include "gmail/GmailPath.hpp"
#include "gmail/GmailProvider.hpp"
#include "util/Json.hpp"

namespace qp {

namespace {

// Key is the sidebar key returned to the caller, and labelID is the label whose counters are read.
struct CountTarget {
    std::string key;
    std::string labelID;
    bool total = false; // messagesTotal instead of messagesUnread
};

} // namespace

std::map<std::string, std::int64_t>
GmailProvider::sidebarCounts(const std::vector<MailLabel>& labels) {
    // The three system entries come first, so a user label listed with a system id loses to them
    // when the results are merged below.
    std::vector<CountTarget> targets = {
        {"system:inbox", "INBOX", false},
        {"system:spam", "SPAM", false},
        {"system:drafts", "DRAFT", true},
    };
    for (const auto& label : labels) {
        targets.push_back({"label:" + label.id, label.id, false});
    }
    const AuthorizedAPI& api = api_;
    const auto results =
        forEachConcurrently(targets, Limits::countsWidth, [&](const CountTarget& target) {
            const Json answer =
                gmailjson::readObject(api.request(AuthorizedAPI::Call(
                                          "labels/" + gmailpath::segment(target.labelID), "GET",
                                          {{"fields", "messagesUnread,messagesTotal"}})),
                                      {"messagesUnread", "messagesTotal"});
            // A counter missing or not an integer reads as 0 and is then left out.
            const auto count =
                gmailjson::integer(answer, target.total ? "messagesTotal" : "messagesUnread");
            return std::pair(target.key, count.value_or(0));
        });
    std::map<std::string, std::int64_t> counts;
    for (const auto& [key, count] : results) {
        // Only positive counts are returned, so a key absent from the map means zero or unknown.
        if (count > 0) {
            counts.emplace(key, count); // a label given twice: the first counts
        }
    }
    return counts;
}

std::int64_t GmailProvider::inboxUnreadCount() {
    const Json answer = gmailjson::readObject(
        api_.request(AuthorizedAPI::Call("labels/INBOX", "GET", {{"fields", "messagesUnread"}})),
        {"messagesUnread"});
    // A missing counter reads as 0, the same as an empty inbox.
    return gmailjson::integer(answer, "messagesUnread").value_or(0);
}

} // namespace qp
