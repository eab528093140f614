/*
 * Builds the model and implements its property setters and task spawning. The constructor rejects
 * missing preferences and decodes the stored accounts. It then fills in default keyring stores,
 * provider factory and cache root, and registers preference defaults. After that it preselects the
 * first account's Inbox and starts the periodic check. Most setters go through assign, which emits
 * only when the value changed. openParsed, labelEdit, labelDeletion, notices and the in-place
 * changes emit on every call. spawnTask keeps runningTasks accurate however a body ends.
 */
#include "app/model/AppModel.hpp"

#include "app/model/BadgeSink.hpp"
#include "app/model/Preferences.hpp"
#include "app/model/ProviderFactory.hpp"
#include "app/model/Spawn.hpp"
#include "app/model/WakeSource.hpp"
#include "model/AccountStore.hpp"

#include <algorithm>
#include <stdexcept>

namespace qp {

namespace {

// Stores `value` and emits when it differs from what was stored.
template <typename T, typename Signal>
void assign(AppModel* model, T& stored, T value, Signal signal) {
    // T needs operator==. An equal value leaves the stored one untouched and emits nothing.
    if (stored == value) {
        return;
    }
    stored = std::move(value);
    // signal is a pointer to a member signal; model->*signal calls it on this model.
    emit(model->*signal)();
}

} // namespace

// Members initialise in declaration order: build_ is ready for
// SignInEnvironment::production(build_), and signInEnvironment_ is ready before oauthHTTP_ takes
// its session.
AppModel::AppModel(Services services, QObject* parent)
    : QObject(parent), preferences_(std::move(services.preferences)),
      build_(std::move(services.build)), factory_(std::move(services.providers)),
      badge_(std::move(services.badge)), wake_(services.wake),
      cacheRoot_(std::move(services.cacheRoot)), minute_(services.minute),
      fileDialog_(std::move(services.fileDialog)),
      webAuthenticator_(std::move(services.webAuthenticator)),
      signInEnvironment_(services.signInEnvironment ? std::move(*services.signInEnvironment)
                                                    : SignInEnvironment::production(build_)),
      oauthHTTP_(signInEnvironment_.session()) {
    // Checked before preferences_ is dereferenced below; the throw comes before any timer or
    // signal is connected.
    if (!preferences_) {
        throw std::invalid_argument("AppModel needs its preferences");
    }
    // 1. The stored account list.
    accounts_ = AccountStore::decode(preferences_->accountsData().toStdString());
    // 3. The keyring stores: made, not read.
    secrets_ =
        services.secrets
            ? std::move(services.secrets)
            : std::make_shared<KeychainStore>(KeychainStore::credentialsService(build_.appID));
    cacheKeys_ =
        services.cacheKeys
            ? std::move(services.cacheKeys)
            : std::make_shared<KeychainStore>(KeychainStore::cacheKeysService(build_.appID));
    if (!factory_) {
        factory_ = std::make_shared<DefaultProviderFactory>();
    }
    if (!cacheRoot_) {
        cacheRoot_ = MailCache::defaultRoot();
    }
    // 4. The registered preferences.
    preferences_->registerAppDefaults();
    // 5. The first account's Inbox, without loading anything.
    if (!accounts_.empty()) {
        // Written directly, so no sidebarSelectionChanged is emitted while the model is being
        // built.
        sidebarSelection_ = SidebarItem{accounts_.front().id, MailboxRef::system(Mailbox::inbox)};
    }
    // 6. The periodic check and the wake subscription.
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, &AppModel::runPeriodicCheck);
    startRefreshLoop();
    // wake_ is null when the services named no wake source; then wakes are never handled.
    if (wake_) {
        connect(wake_, &WakeSource::woke, this, &AppModel::handleWake);
    }
}

AppModel::~AppModel() = default;

std::optional<Account> AppModel::currentAccount() const {
    // None when nothing is selected, or when the selected account is no longer in accounts_.
    if (!sidebarSelection_) {
        return std::nullopt;
    }
    const auto found = std::find_if(accounts_.begin(), accounts_.end(), [&](const Account& a) {
        return a.id == sidebarSelection_->accountID;
    });
    if (found == accounts_.end()) {
        return std::nullopt;
    }
    return *found;
}

bool AppModel::isListed(const UUID& accountID) const {
    return std::any_of(accounts_.begin(), accounts_.end(),
                       [&](const Account& a) { return a.id == accountID; });
}

void AppModel::spawnTask(std::function<QCoro::Task<>()> body, bool reportErrors,
                         std::optional<UUID> accountID) {
    // Counted before spawn, so runningTasks includes a task that has not started yet (it starts on
    // a later event-loop turn).
    ++runningTasks_;
    spawn(
        [this, body = std::move(body)]() -> QCoro::Task<> {
            // Counted down however the body ends.
            struct Done {
                AppModel* model;
                ~Done() { --model->runningTasks_; }
            } done{this};
            co_await body();
        },
        [this, reportErrors, accountID](std::exception_ptr error) {
            // A failure is passed on only when asked; the accountID captured at spawn time says
            // which account it concerns.
            if (reportErrors) {
                handleError(error, accountID);
            }
        });
}

// --- Properties ----------------------------------------------------------------

void AppModel::setAccounts(std::vector<Account> value) {
    assign(this, accounts_, std::move(value), &AppModel::accountsChanged);
}

void AppModel::setSidebarSelection(std::optional<SidebarItem> value) {
    assign(this, sidebarSelection_, std::move(value), &AppModel::sidebarSelectionChanged);
}

void AppModel::setMessages(std::vector<MessageSummary> value) {
    assign(this, messages_, std::move(value), &AppModel::messagesChanged);
}

void AppModel::setIsLoading(bool value) {
    assign(this, isLoading_, value, &AppModel::isLoadingChanged);
}

void AppModel::setSearchText(std::string value) {
    assign(this, searchText_, std::move(value), &AppModel::searchTextChanged);
}

void AppModel::setSortOrder(SortOrder value) {
    assign(this, sortOrder_, std::move(value), &AppModel::sortOrderChanged);
}

void AppModel::setSelection(std::set<std::string> value) {
    assign(this, selection_, std::move(value), &AppModel::selectionChanged);
}

void AppModel::setPath(std::vector<std::string> value) {
    assign(this, path_, std::move(value), &AppModel::pathChanged);
}

void AppModel::setOpened(std::map<std::string, MessageSummary> value) {
    assign(this, opened_, std::move(value), &AppModel::openedChanged);
}

void AppModel::setPendingCompose(std::optional<UUID> value) {
    assign(this, pendingCompose_, std::move(value), &AppModel::pendingComposeChanged);
}

void AppModel::setOpenParsed(std::optional<OpenedMessage> value) {
    // No comparison: every call emits, even with the same value.
    openParsed_ = std::move(value);
    emit openParsedChanged();
}

void AppModel::setErrorMessage(std::optional<std::string> value) {
    // A failure arriving while a notice shows clears the title and always emits, even when the
    // text is the same, so the alert changes from notice to failure.
    if (errorTitle_ && value) {
        // A failure in place of a notice: the alert says so, also when the
        // text is the same.
        errorTitle_.reset();
        errorMessage_ = std::move(value);
        emit errorMessageChanged();
        return;
    }
    if (!value) {
        // Clearing the message clears the title too, so a later failure is not shown under a
        // notice's title.
        errorTitle_.reset();
    }
    assign(this, errorMessage_, std::move(value), &AppModel::errorMessageChanged);
}

void AppModel::setNotice(std::string title, std::string text) {
    // Always emits, even when the same notice is set twice.
    errorTitle_ = std::move(title);
    errorMessage_ = std::move(text);
    emit errorMessageChanged();
}

void AppModel::setBackgroundNotice(std::optional<std::string> value) {
    assign(this, backgroundNotice_, std::move(value), &AppModel::backgroundNoticeChanged);
}

void AppModel::addBackgroundNotice(const std::string& text) {
    // Example: "A" showing plus "B" gives "A\n\nB"; with nothing showing, just "B".
    setBackgroundNotice(backgroundNotice_ ? *backgroundNotice_ + "\n\n" + text : text);
}

void AppModel::setNeedsReauth(std::set<UUID> value) {
    assign(this, needsReauth_, std::move(value), &AppModel::needsReauthChanged);
}

void AppModel::insertNeedsReauth(const UUID& accountID) {
    // Emits even when the account was already marked, unlike setNeedsReauth.
    needsReauth_.insert(accountID);
    emit needsReauthChanged();
}

void AppModel::removeNeedsReauth(const UUID& accountID) {
    needsReauth_.erase(accountID);
    emit needsReauthChanged();
}

void AppModel::setSigningIn(bool value) {
    assign(this, signingIn_, value, &AppModel::signingInChanged);
}

void AppModel::setLabels(std::map<UUID, std::vector<MailLabel>> value) {
    assign(this, labels_, std::move(value), &AppModel::labelsChanged);
}

void AppModel::storeLabels(const UUID& accountID, std::vector<MailLabel> value) {
    // Replaces the account's whole list; operator[] adds an entry for an account seen for the
    // first time.
    labels_[accountID] = std::move(value);
    emit labelsChanged();
}

void AppModel::setLabelEdit(std::optional<LabelEdit> value) {
    labelEdit_ = std::move(value);
    emit labelEditChanged();
}

void AppModel::setLabelDeletion(std::optional<LabelDeletion> value) {
    labelDeletion_ = std::move(value);
    emit labelDeletionChanged();
}

void AppModel::setPageIndex(int value) {
    assign(this, pageIndex_, value, &AppModel::pageIndexChanged);
}

void AppModel::setHasNextPage(bool value) {
    assign(this, hasNextPage_, value, &AppModel::hasNextPageChanged);
}

void AppModel::setTotal(std::optional<std::int64_t> value) {
    assign(this, total_, value, &AppModel::totalChanged);
}

void AppModel::setCounts(std::map<UUID, Counts> value) {
    assign(this, counts_, std::move(value), &AppModel::countsChanged);
}

void AppModel::storeCounts(const UUID& accountID, Counts value) {
    counts_[accountID] = std::move(value);
    emit countsChanged();
    // Runs after listeners have seen the new counts, and stores them for a start without the
    // server.
    rememberCounts(accountID);
}

void AppModel::setImapSetupAccountID(std::optional<UUID> value) {
    assign(this, imapSetupAccountID_, std::move(value), &AppModel::imapSetupAccountIDChanged);
}

} // namespace qp
