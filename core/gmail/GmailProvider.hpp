#pragma once

#include "gmail/AuthorizedAPI.hpp"
#include "gmail/GmailLabelNames.hpp"
#include "gmail/GmailSyncState.hpp"
#include "gmail/ListingCache.hpp"
#include "provider/MailProvider.hpp"
#include "storage/MailCache.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// The mail service of a Google account over the Gmail REST interface (v1,
// "users/me"). Copies share the sync state, the listing cache and the label
// names, so every copy of one provider sees the same state. Thread-safe.
class GmailProvider : public MailProvider {
public:
    struct Limits {
        static constexpr int metadataWidth = 5; // requests in flight
        static constexpr int countsWidth = 5;
        static constexpr int trashWidth = 4;
        static constexpr int listPageSize = 500;
        static constexpr int historyPageSize = 500;
        // History pages one refresh reads; a longer feed is dropped for a new
        // baseline (a full reload), so a server handing out a new page token
        // every time cannot keep the refresh going.
        static constexpr int historyPages = 100;
        // Values one message's metadata may keep: its labels (an account has
        // at most 10,000) and the four headers asked for.
        static constexpr std::size_t metadataValues = 12000;
        static constexpr int draftsPageSize = 500;
        static constexpr int draftsPages = 100; // read looking for one draft
    };

    static constexpr std::string_view defaultAPIBase = "https://gmail.googleapis.com";
    static constexpr std::string_view basePath = "/gmail/v1/users/me";
    static constexpr std::string_view uploadPath = "/upload/gmail/v1/users/me/";

    using Clock = std::function<Date()>;

    struct Options {
        // Scheme, host and port of the interface; defaultAPIBase when absent.
        std::optional<URL> apiBase;
        const SecureHTTP* http = nullptr;
        AuthorizedAPI::Sleeper sleeper;
        AuthorizedAPI::Jitter jitter;
        Clock now; // Date::now when empty
    };

    // Makes no request and reads nothing until first used.
    GmailProvider(Account account, std::shared_ptr<TokenManager> tokens,
                  std::shared_ptr<MailCache> cache = nullptr);
    GmailProvider(Account account, std::shared_ptr<TokenManager> tokens,
                  std::shared_ptr<MailCache> cache, Options options);

    // The account's address from the Gmail profile (sign-in uses it before the
    // account exists).
    static std::string profileEmail(std::shared_ptr<TokenManager> tokens);
    static std::string profileEmail(std::shared_ptr<TokenManager> tokens, const Options& options);

    const Account& account() const override { return account_; }
    MessagePage listMessages(const MailboxRef& in, const std::optional<std::string>& query,
                             std::int64_t offset, std::int64_t limit, bool refresh) override;
    std::int64_t lastPageOffset(const MailboxRef& in, const std::optional<std::string>& query,
                                std::int64_t limit) override;
    std::vector<MailLabel> listLabels() override;
    std::string rawMessage(const std::string& id) override;
    std::optional<std::string> threadID(const std::string& messageID) noexcept override;
    void setRead(bool read, const std::vector<std::string>& ids) override;
    void setStarred(bool starred, const std::vector<std::string>& ids) override;
    void archive(const std::vector<std::string>& ids) override;
    void trash(const std::vector<std::string>& ids) override;
    void moveToInbox(const std::vector<std::string>& ids) override;
    void markSpam(const std::vector<std::string>& ids) override;
    void moveToLabel(const std::vector<std::string>& ids, const MailLabel& label) override;
    void send(const OutgoingMessage& message,
              const std::optional<std::string>& replacingDraft) override;
    void saveDraft(const OutgoingMessage& message,
                   const std::optional<std::string>& replacing) override;
    std::int64_t inboxUnreadCount() override;
    std::map<std::string, std::int64_t>
    sidebarCounts(const std::vector<MailLabel>& labels) override;
    bool labelsAreTags() const override { return true; }
    MailLabel createLabel(const std::string& path) override;
    MailLabel renameLabel(const MailLabel& label, const std::string& newPath) override;
    void deleteLabel(const MailLabel& label) override;
    void setLabel(const MailLabel& label, bool applied,
                  const std::vector<std::string>& ids) override;

    // Applies the history feed since the stored history id to the sync state;
    // true when listings made before must be dropped. Failures other than a
    // lost history (404, which takes a new baseline) read as "no change".
    bool syncHistory();
    struct HistoryRefresh {
        bool changed = false;     // what syncHistory returns
        bool reloaded = false;    // a new baseline was taken
        int pages = 0;            // history pages read
        std::int64_t changes = 0; // deletions and label changes applied
    };
    // syncHistory, telling what it did.
    HistoryRefresh refreshHistory();
    // Forgets every summary and listing and takes the profile's history id.
    void resetBaseline();

    static std::string mailboxName(const std::set<std::string>& labelIDs);

    // What selects a mailbox (and search) in the messages list.
    struct ListQuery {
        std::string key; // MailboxRef key + "|" + search text
        std::vector<URLQueryItem> items;
        std::vector<std::string> labelIDs;
        std::string search;
    };
    static ListQuery query(const MailboxRef& in, const std::optional<std::string>& search);
    ListingCache<std::string>::Entry
    messageIDs(const MailboxRef& in, const std::optional<std::string>& search, std::size_t wanted);

    // One message's summary from its metadata.
    static MessageSummary fetchMetadata(const std::string& id, const AuthorizedAPI& api,
                                        const UUID& accountID, const Clock& now = {});
    static MessageSummary summary(Json object, const UUID& accountID, Date now);

    // A batch label change, then the same change in the sync state.
    void modify(const std::vector<std::string>& ids, const std::vector<std::string>& add,
                const std::vector<std::string>& remove);

    // Every user label, shown or hidden, in the answer's order.
    std::vector<MailLabel> allLabels();
    // Pieces between "/" trimmed, empty ones dropped, joined by "/"; throws
    // MailError::unsupported("Please enter a name.") when nothing is left.
    static std::string normalizedLabelName(std::string_view name);

    // A multipart upload of the metadata and the composed message to the
    // upload endpoint below uploadPath.
    void upload(const std::string& path, const std::string& method, const Json& metadata,
                const OutgoingMessage& message);
    // The draft whose message has this id, looked up through every page.
    std::optional<std::string> draftID(const std::string& messageID);

    const AuthorizedAPI& api() const { return api_; }
    GmailSyncState& state() const { return *state_; }
    ListingCache<std::string>& index() const { return *index_; }
    GmailLabelNames& labelNames() const { return *labelNames_; }

private:
    static URL baseURL(const Options& options);
    Date now() const;
    std::optional<std::int64_t> listingTotal(const ListQuery& query);
    void showLabelNames(std::vector<MessageSummary>& summaries);

    Account account_;
    URL apiBase_;
    AuthorizedAPI api_;
    std::shared_ptr<MailCache> cache_;
    std::shared_ptr<GmailSyncState> state_;
    std::shared_ptr<ListingCache<std::string>> index_;
    std::shared_ptr<GmailLabelNames> labelNames_;
    Clock now_;
};

} // namespace qp
