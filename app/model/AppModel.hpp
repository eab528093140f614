#pragma once

#include "app/model/BuildSettings.hpp"
#include "app/model/ComposeDraft.hpp"
#include "app/model/FileDialog.hpp"
#include "app/model/KeyringProblem.hpp"
#include "app/model/LabelRequests.hpp"
#include "app/model/OpenedMessage.hpp"
#include "app/model/ServerStep.hpp"
#include "app/model/SidebarItem.hpp"
#include "app/model/SignInEnvironment.hpp"
#include "app/model/SortOrder.hpp"
#include "auth/TokenManager.hpp"
#include "imapprovider/SentCopies.hpp"
#include "model/Account.hpp"
#include "model/MailLabel.hpp"
#include "model/MessageSummary.hpp"
#include "provider/MailProvider.hpp"
#include "storage/KeychainStore.hpp"
#include "storage/MailCache.hpp"
#include "storage/SecretStore.hpp"
#include "util/RecencyOrder.hpp"
#include "util/UUID.hpp"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qp {

class BadgeSink;
class Preferences;
class ProviderFactory;
class WakeSource;
class WebAuthenticator;

// The application's one model: accounts, the sidebar selection, the page of
// messages on screen and its paging, per-account mail services and caches,
// labels, unread counts, the periodic check and the launcher badge. Lives on
// the GUI thread and holds no locks; blocking core calls run on the pools of
// CorePool.hpp and are awaited, and state is read again after every await.
//
// Observed properties each have a change signal. A setter compares before it
// emits, except openParsed, labelEdit and labelDeletion (no equality: every
// assignment emits) and the in-place changes of needsReauth, counts and labels
// (always emit).
//
// The model must outlive the tasks it starts (runningTasks() says how many are
// still going).
//
// The operations are spread over files by job: AppModel.cpp (start-up, the
// properties), AppModelServices.cpp (providers and caches),
// AppModelPaging.cpp (selection, listing, paging), AppModelErrors.cpp (the
// failure handler), AppModelRefresh.cpp (the periodic check, counts, badge,
// cache clearing), AppModelActions.cpp (message actions), AppModelLabels.cpp
// (label and folder edits), AppModelOpening.cpp (open, search, save as),
// AppModelCompose.cpp (drafts, sending, saving).
class AppModel : public QObject {
    Q_OBJECT
public:
    using LabelEdit = qp::LabelEdit;
    using LabelDeletion = qp::LabelDeletion;
    using Counts = std::map<std::string, std::int64_t>;

    // Where a failure comes from, which decides how it is shown.
    enum class ErrorSource {
        // Something the user did or asked for: the alert shows it.
        action,
        // A check the user did not ask for (the start, the periodic check,
        // waking, a server answering again): the alert shows it unless it
        // repeats the last failure the alert showed for the account; the
        // account's note carries it either way. A server that cannot be
        // reached is told by the note and the offline list alone, so no
        // alert takes the keyboard from what the user is doing.
        background,
        // The caller shows the text where it happened (the reader): no alert.
        shownInPlace,
    };

    // What the model is built from. Null members get the application's
    // defaults: the keyring stores named from the app id, the services this
    // build has, the user's cache folder, no badge and no wake source.
    struct Services {
        std::shared_ptr<Preferences> preferences; // required
        BuildSettings build = BuildSettings::fromBuild();
        std::shared_ptr<SecretStore> secrets;
        std::shared_ptr<KeychainStore> cacheKeys;
        std::shared_ptr<ProviderFactory> providers;
        std::shared_ptr<BadgeSink> badge;
        QPointer<WakeSource> wake;
        // Parent folder of the per-account cache folders; none: the user's.
        std::optional<std::filesystem::path> cacheRoot;
        // One minute of the periodic check (tests shorten it).
        std::chrono::milliseconds minute{std::chrono::minutes(1)};
        // The save dialog of "Save As…"; none: nothing is ever saved.
        std::shared_ptr<FileDialog> fileDialog;
        // The browser sign-in; none: sign-in cannot open its window.
        std::shared_ptr<WebAuthenticator> webAuthenticator;
        // Endpoints and checks of sign-in and of the accounts' tokens; none:
        // the real services with `build`'s ids.
        std::optional<SignInEnvironment> signInEnvironment;
    };

    explicit AppModel(Services services, QObject* parent = nullptr);
    ~AppModel() override;

    // --- Observed properties -------------------------------------------------
    const std::vector<Account>& accounts() const { return accounts_; }
    void setAccounts(std::vector<Account> value);
    const std::optional<SidebarItem>& sidebarSelection() const { return sidebarSelection_; }
    void setSidebarSelection(std::optional<SidebarItem> value);
    const std::vector<MessageSummary>& messages() const { return messages_; }
    void setMessages(std::vector<MessageSummary> value);
    bool isLoading() const { return isLoading_; }
    void setIsLoading(bool value);
    const std::string& searchText() const { return searchText_; }
    void setSearchText(std::string value);
    const SortOrder& sortOrder() const { return sortOrder_; }
    void setSortOrder(SortOrder value);
    const std::set<std::string>& selection() const { return selection_; }
    void setSelection(std::set<std::string> value);
    const std::vector<std::string>& path() const { return path_; }
    void setPath(std::vector<std::string> value);
    const std::map<std::string, MessageSummary>& opened() const { return opened_; }
    void setOpened(std::map<std::string, MessageSummary> value);
    const std::optional<UUID>& pendingCompose() const { return pendingCompose_; }
    void setPendingCompose(std::optional<UUID> value);
    const std::optional<OpenedMessage>& openParsed() const { return openParsed_; }
    void setOpenParsed(std::optional<OpenedMessage> value);
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> value);
    // The alert's title for errorMessage when it is a notice, not a failure.
    const std::optional<std::string>& errorTitle() const { return errorTitle_; }
    void setNotice(std::string title, std::string text);
    // What the user is told of work that none of their actions asked for
    // just then (a held Sent copy the server refused at a start or a check,
    // held copies a new cache key cannot open): shown in the main window
    // without taking the keyboard, until dismissed (none). A notice added
    // while one shows goes below it.
    const std::optional<std::string>& backgroundNotice() const { return backgroundNotice_; }
    void setBackgroundNotice(std::optional<std::string> value);
    void addBackgroundNotice(const std::string& text);
    const std::set<UUID>& needsReauth() const { return needsReauth_; }
    void setNeedsReauth(std::set<UUID> value);
    // In place: notify every time.
    void insertNeedsReauth(const UUID& accountID);
    void removeNeedsReauth(const UUID& accountID);
    bool signingIn() const { return signingIn_; }
    void setSigningIn(bool value);
    const std::map<UUID, std::vector<MailLabel>>& labels() const { return labels_; }
    void setLabels(std::map<UUID, std::vector<MailLabel>> value);
    // In place: notifies every time.
    void storeLabels(const UUID& accountID, std::vector<MailLabel> value);
    const std::optional<LabelEdit>& labelEdit() const { return labelEdit_; }
    void setLabelEdit(std::optional<LabelEdit> value);
    const std::optional<LabelDeletion>& labelDeletion() const { return labelDeletion_; }
    void setLabelDeletion(std::optional<LabelDeletion> value);
    int pageIndex() const { return pageIndex_; }
    void setPageIndex(int value);
    bool hasNextPage() const { return hasNextPage_; }
    void setHasNextPage(bool value);
    const std::optional<std::int64_t>& total() const { return total_; }
    void setTotal(std::optional<std::int64_t> value);
    const std::map<UUID, Counts>& counts() const { return counts_; }
    void setCounts(std::map<UUID, Counts> value);
    // In place: notifies every time.
    void storeCounts(const UUID& accountID, Counts value);
    const std::optional<UUID>& imapSetupAccountID() const { return imapSetupAccountID_; }
    void setImapSetupAccountID(std::optional<UUID> value);
    // The failure of each account's last check the user did not ask for, until
    // one of its pages loads again (the sidebar's account note).
    const std::map<UUID, std::string>& accountErrors() const { return accountErrors_; }
    // Whether the account waits for its server (the sidebar's account note):
    // a page of it has waited longer than serverPatience and is still
    // waiting, or one of its calls went unanswered that long, or until the
    // connection's idle time-out, and the server has not answered since. A
    // call that is dropped or gives up meanwhile does not end it; an answer
    // does, and so does a failure that is not the server's silence (it is
    // told in the note instead).
    bool isWaitingForServer(const UUID& accountID) const {
        return waitingLoads_.contains(accountID) || silentServers_.contains(accountID);
    }
    // Accounts whose secrets the keyring can't give now (locked, no keyring
    // service): not a lost password, so they are never in needsReauth.
    const std::map<UUID, KeyringProblem>& keyringProblems() const { return keyringProblems_; }

    // --- Unobserved state ----------------------------------------------------
    std::map<UUID, ComposeDraft>& composeSeeds() { return composeSeeds_; }
    const std::shared_ptr<SecretStore>& secrets() const { return secrets_; }
    const std::shared_ptr<KeychainStore>& cacheKeys() const { return cacheKeys_; }
    const std::map<UUID, std::shared_ptr<MailCache>>& caches() const { return caches_; }
    const std::map<UUID, std::shared_ptr<MailProvider>>& providers() const { return providers_; }
    std::int64_t loadGeneration() const { return loadGeneration_; }
    const std::map<int, MessagePage>& pageCache() const { return pageCache_; }
    Preferences& preferences() const { return *preferences_; }
    const BuildSettings& build() const { return build_; }

    // --- Start-up and services (AppModel.cpp, AppModelServices.cpp) ----------
    // The account of the selection, if it is still listed.
    std::optional<Account> currentAccount() const;
    // The account's mail service, made on first use; none when the account is
    // not listed or cannot have one now (marked in needsReauth when an IMAP
    // password cannot be read). Concurrent calls share one build.
    QCoro::Task<std::shared_ptr<MailProvider>> provider(UUID accountID);
    // The account's encrypted cache, made on first use; none when the keyring
    // cannot be read or holds a key of the wrong length.
    QCoro::Task<std::shared_ptr<MailCache>> cache(UUID accountID);

    // --- Listing and paging (AppModelPaging.cpp) -----------------------------
    // How long a page waits for the server before what the account stored
    // stands in for it (until the server answers). From then on the list is
    // waiting, not loading: isLoading is false, as it is offline, so Get Mail
    // and the pager stay usable, and the account's badges show its last
    // known counts.
    static constexpr std::chrono::milliseconds serverPatience{2000};
    // What the model holds over a long day, least recently used first to go:
    // fetched pages of the listing on screen (a page let go is fetched again
    // when it is visited), and the summaries of messages opened in the reader
    // (the one on screen is always the most recent).
    static constexpr std::size_t keptPages = 20;
    static constexpr std::size_t keptOpenedMessages = 50;
    // Returns at once; the labels (when none are known) and the first page
    // load in tasks of their own.
    void select(std::optional<SidebarItem> item);
    QCoro::Task<> loadLabels(UUID accountID);
    void resetPaging();
    QCoro::Task<> loadPage(int index, bool force, ErrorSource source = ErrorSource::action);
    void applyPage(const MessagePage& page, int index);
    QCoro::Task<> nextPage();
    QCoro::Task<> previousPage();
    QCoro::Task<> reload();
    QCoro::Task<> lastPage();
    // "1–25 of 1,234" in the user's locale; empty with no messages.
    QString pageLabel() const;

    // --- Failures (AppModelErrors.cpp) ---------------------------------------
    // notSignedIn of a listed account marks it in needsReauth; cancellation is
    // silent; anything else becomes errorMessage, as `source` allows.
    void handleError(std::exception_ptr error, std::optional<UUID> accountID,
                     ErrorSource source = ErrorSource::action);

    // --- Mail checks, counts, badge, caches (AppModelRefresh.cpp) ------------
    void startRefreshLoop();
    QCoro::Task<> refreshAll(ErrorSource source = ErrorSource::action);
    // Get Mail: the user asks for every account's mail, so an account whose
    // server refused its password tries it once more; then refreshAll.
    QCoro::Task<> getNewMail();
    QCoro::Task<> refreshCounts(UUID accountID);
    void updateDockBadge();
    std::int64_t unreadCount(const UUID& accountID, const MailboxRef& ref) const;
    QCoro::Task<std::int64_t> cacheSize();
    QCoro::Task<> clearCaches();
    // Whether the periodic check is waiting for its next turn.
    bool refreshLoopActive() const { return refreshTimer_.isActive(); }

    // --- Message actions (AppModelActions.cpp) -------------------------------
    // Server steps. Each passes the ids on unchanged to one provider call.
    static QCoro::Task<> archive(std::shared_ptr<MailProvider> provider,
                                 std::vector<std::string> ids);
    static QCoro::Task<> trash(std::shared_ptr<MailProvider> provider,
                               std::vector<std::string> ids);
    static QCoro::Task<> moveToInbox(std::shared_ptr<MailProvider> provider,
                                     std::vector<std::string> ids);
    static QCoro::Task<> markSpam(std::shared_ptr<MailProvider> provider,
                                  std::vector<std::string> ids);
    // Moves to `target` (a system mailbox or a label).
    static ServerStep move(MailboxRef target);
    // setRead, then (model still there, `messages` not empty) the counts of the
    // first message's account. Holds the model weakly.
    ServerStep readStep(bool read, std::vector<MessageSummary> messages);
    static ServerStep starStep(bool starred);

    enum class FlagField { isRead, isStarred };

    // The messages leave the list at once, the selection moves on and the
    // step runs; success reloads counts and the page. A failure puts back the
    // rows it took (while their listing and page are still shown), then
    // refreshes all, or, when the server could not be reached or may have
    // made the change after all, reads it again once it answers.
    void removeMessages(std::vector<MessageSummary> messages, ServerStep step);
    // Sets one flag of the messages at once and runs the step; a failure puts
    // the old values back (while their listing is still shown), unless the
    // server may have made the change: then it is read again once it answers.
    void updateFlags(std::vector<MessageSummary> messages, FlagField field, bool value,
                     ServerStep step);
    // Every message read: all unread; otherwise all read. Likewise for stars.
    void toggleRead(std::vector<MessageSummary> messages);
    void toggleStar(std::vector<MessageSummary> messages);
    // Shows the message in the reader and marks it read.
    void openInReader(const MessageSummary& message);
    // The message the reader shows.
    std::optional<MessageSummary> openMessage() const;
    // From the list, else from the messages opened in the reader.
    std::optional<MessageSummary> message(const std::string& id) const;
    // The reader's message, else the selected ones in list order.
    std::vector<MessageSummary> selectedMessages() const;

    // --- Labels and folders (AppModelLabels.cpp) -----------------------------
    // "Label" for a Google account, "Folder" otherwise.
    std::string labelNoun(std::optional<UUID> accountID) const;
    void beginCreateLabel(std::optional<UUID> accountID, std::optional<MailLabel> parent,
                          std::vector<MessageSummary> applyTo);
    void beginRenameLabel(MailLabel label, UUID accountID);
    QCoro::Task<> commitLabelEdit(LabelEdit edit, std::string text);
    QCoro::Task<> deleteLabel(LabelDeletion deletion);
    // Adds or removes the label id on the messages at once (labelIDs become a
    // sorted set) and runs the step; rolled back like a flag change.
    void applyLabelChange(std::vector<MessageSummary> messages, std::string labelID, bool applied,
                          ServerStep step);
    static ServerStep labelStep(MailLabel label, bool applied);

    // --- Opening, searching, saving (AppModelOpening.cpp) --------------------
    // In Drafts: reopens the draft for editing; elsewhere: the reader.
    void open(const MessageSummary& message);
    // Opens the first selected message in list order.
    void openSelected();
    void selectMailbox(MailboxRef ref);
    void searchFromSender(const MessageSummary& message);
    QCoro::Task<> saveMessageAs(MessageSummary message);
    // The name "Save As…" proposes: the subject (else "Message") made safe,
    // at most 80 characters, then ".eml".
    static std::string proposedFileName(const std::string& subject);

    // --- Compose (AppModelCompose.cpp) ---------------------------------------
    std::optional<Account> defaultComposeAccount() const;
    void newMessage(std::string to);
    // A reply, forward or reopened draft on its way to its window: true
    // until the user gives it up (read on any thread). The operations below
    // that take one belong to the preparation the caller began (see
    // spawnCompose); without one they are a preparation of their own.
    using ComposeWanted = std::shared_ptr<std::atomic<bool>>;
    // Starts `body` as spawnTask does, as a preparation counted from now
    // (the command's own turn, so a key typed right after it is held or
    // gives it up) until the body ends or the user gives it up.
    void spawnCompose(std::function<QCoro::Task<>(ComposeWanted)> body,
                      std::optional<UUID> accountID = std::nullopt);
    QCoro::Task<> reply(bool replyAll, std::optional<MessageSummary> message,
                        ComposeWanted wanted = nullptr);
    // The message with its parsed form: the reader's when it shows exactly
    // this message, else fetched; none without a message or a provider, or
    // when the fetch fails (then reported), or once `wanted` is given up.
    // A message the account has stored is read from there, never behind
    // the account's calls to its server.
    QCoro::Task<std::optional<std::pair<MessageSummary, ParsedMessage>>>
    sourceMessage(std::optional<MessageSummary> message, ComposeWanted wanted = nullptr);
    // Publishes the reply unless `wanted` was given up meanwhile.
    QCoro::Task<> makeReply(MessageSummary summary, ParsedMessage parsed, bool replyAll,
                            ComposeWanted wanted = nullptr);
    // Replies, forwards and reopened drafts still fetching their message:
    // while above 0 a compose window is on its way (the main window keeps
    // the keys typed meanwhile for it).
    int composesPreparing() const { return static_cast<int>(composesPreparing_.size()); }
    // The user turned away (Escape, a click, another command): every reply,
    // forward and reopened draft on its way is dropped and never opens
    // later, whenever its message comes.
    void giveUpComposes();
    void forward(const MessageSummary& summary, const ParsedMessage& parsed);
    // Throws notSignedIn without account or provider; with `requireRecipients`
    // refuses an empty or malformed recipient list.
    QCoro::Task<std::pair<OutgoingMessage, std::shared_ptr<MailProvider>>>
    prepareOutgoing(ComposeDraft draft, std::optional<std::string> htmlBody,
                    bool requireRecipients);
    // Returns once the message is submitted and what is left for the
    // account's connection (its Sent copy, the replaced draft's removal) has
    // ended, or after sentCopyWait, whichever comes first; that rest runs
    // on in the account's queue.
    QCoro::Task<> send(ComposeDraft draft, std::optional<std::string> htmlBody);
    static constexpr std::chrono::seconds sentCopyWait{5};
    // Shows what the account's service has to tell of work no call reports
    // (a Sent copy waiting for its server, refused by it, or lost): after
    // the user's send (`action`) in an alert titled noticeTitle, else as the
    // background notice, which leaves the keyboard where it is.
    void reportNotices(const UUID& accountID, ErrorSource source = ErrorSource::action);
    static inline const std::string noticeTitle = "Message Sent";
    // Per account, what a quit now would lose: changes handed to the core
    // pool that have not ended (PendingChanges), and Sent copies the disk
    // did not take, kept only in memory.
    std::map<UUID, int> pendingChanges() const;
    // Sent copies the account still holds for its server, which removing
    // the account deletes; read on the core pool.
    QCoro::Task<int> unfiledSentCopies(UUID accountID);
    QCoro::Task<> saveDraft(ComposeDraft draft, std::optional<std::string> htmlBody);
    QCoro::Task<> editDraft(MessageSummary message, ComposeWanted wanted = nullptr);

    // --- Tasks ---------------------------------------------------------------
    // Starts a coroutine of the model on the next event-loop turn (spawn);
    // failures go to handleError with `accountID`, or are dropped when
    // `reportErrors` is false.
    void spawnTask(std::function<QCoro::Task<>()> body, bool reportErrors = true,
                   std::optional<UUID> accountID = std::nullopt);
    // Tasks started by spawnTask that have not ended yet.
    int runningTasks() const { return runningTasks_; }

    bool isListed(const UUID& accountID) const;

    // --- Account management (AppModelAccounts.cpp) ---------------------------
    // Adds a Google or Microsoft account through the browser (or renews the
    // listed one with the same address); failures go to handleError.
    QCoro::Task<> signIn(ProviderKind kind);
    // IMAP: names the account in imapSetupAccountID and asks for the
    // "imap-setup" window; others: reauthenticate in a task of its own.
    void signInAgain(const Account& account);
    QCoro::Task<> reauthenticate(Account account);
    // Verifies the servers, then stores the password and adds or updates the
    // account. Throws what the form shows.
    QCoro::Task<> addIMAPAccount(std::string email, std::string name, ServerSettings settings,
                                 std::string password);
    void setNickname(const std::string& nickname, const UUID& accountID);
    void moveAccounts(const std::set<std::size_t>& fromOffsets, std::size_t toOffset);
    // Forgets the account at once; keyring items, cache folder and the
    // token revocation follow in a task.
    void removeAccount(const Account& account);
    // The user asks for the keyring again: its unlock prompt may show once
    // more, and every account's mail is checked.
    QCoro::Task<> unlockKeyring();
    const SignInEnvironment& signInEnvironment() const { return signInEnvironment_; }

signals:
    void accountsChanged();
    void sidebarSelectionChanged();
    void messagesChanged();
    void isLoadingChanged();
    void searchTextChanged();
    void sortOrderChanged();
    void selectionChanged();
    void pathChanged();
    void openedChanged();
    void pendingComposeChanged();
    void composesPreparingChanged();
    void openParsedChanged();
    void errorMessageChanged();
    void backgroundNoticeChanged();
    void needsReauthChanged();
    void signingInChanged();
    void labelsChanged();
    void labelEditChanged();
    void labelDeletionChanged();
    void pageIndexChanged();
    void hasNextPageChanged();
    void totalChanged();
    void countsChanged();
    void imapSetupAccountIDChanged();
    void accountErrorsChanged();
    void waitingForServerChanged();
    void keyringProblemsChanged();
    // The model asks the application to open a window by id ("imap-setup").
    void openWindowRequested(const QString& windowID);

private:
    // Suspends until some provider or cache build ends.
    struct LookupWait {
        AppModel* model;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) {
            model->lookupWaiters_.push_back(waiting);
        }
        void await_resume() const noexcept {}
    };
    // Resumes, on the next event-loop turn, everyone waiting in LookupWait.
    void lookupEnded();

    QCoro::Task<std::shared_ptr<MailProvider>> buildProvider(Account account);
    // How many times the account's credential was stored in this run.
    std::uint64_t credentialGeneration(const UUID& accountID) const;
    QCoro::Task<std::shared_ptr<MailCache>> buildCache(UUID accountID);
    std::shared_ptr<SentCopies::Shared> sentCopies(const UUID& accountID);
    void armRefreshTimer();
    // Writes a new credential, first closing the token manager that served
    // the old one; then drops the provider and the sign-in-required mark.
    // `address` names the keyring item ("Quillpost password for …").
    QCoro::Task<> storeCredential(UUID accountID, Credential credential, std::string address);
    void saveAccounts();
    // Shows `text` in the alert unless `source` says otherwise.
    void present(std::string text, std::optional<UUID> accountID, ErrorSource source);
    // A listed account's server could not be reached: its note, and (when
    // `mayAlert`: the user asked) the alert only when the note was not
    // already up.
    // `silent`: the server kept silent (see serverSilent), so the note keeps
    // saying the account waits for it rather than the failure's text.
    void noteUnreachable(std::string text, const UUID& accountID, bool mayAlert, bool silent);
    // The account loaded a page: its failures are over.
    void clearAccountError(const UUID& accountID);
    // The account's server let a call wait past the patience: the account
    // waits for it until it answers (its note says so, and stays while the
    // server keeps silent). An earlier failure's text is no longer its note.
    void markServerSilent(const UUID& accountID);
    // The account's server answered a call (or failed in some other way,
    // which its note then tells): it no longer waits.
    void serverAnswered(const UUID& accountID);
    // Keeps what the keyring said for the account (a password or sign-in
    // problem wins over a cache-key one) and shows it as the account's note;
    // after a locked keyring, reads stop offering the unlock prompt until
    // unlockKeyring.
    void noteKeyringProblem(const UUID& accountID, const KeychainError& error,
                            KeyringProblem::Secret secret);
    void clearKeyringProblem(const UUID& accountID);
    // The keyring may put up its unlock prompt again: the user asked, gave a
    // secret to store, or every account's secrets were read again.
    void allowUnlockPrompts();
    void runPeriodicCheck();
    void handleWake();
    // What the list shows: an action's rollback applies only while the
    // listing it changed is still on screen.
    struct Listing {
        std::optional<SidebarItem> item;
        // The submitted query, not the text being typed.
        std::optional<std::string> query;
        friend bool operator==(const Listing&, const Listing&) = default;
    };
    Listing currentListing() const { return Listing{sidebarSelection_, listedQuery_}; }
    // Runs `then` with the account's provider: at once when it is built, else
    // once it is; never without one.
    void withProvider(UUID accountID, std::function<void(std::shared_ptr<MailProvider>)> then);
    // The flag-change shape shared by flags and labels: `change` is applied to
    // the rows, the reader's entries and the cached page; on failure `restore`
    // puts each row's old value (from `before`) back.
    using RowChange = std::function<void(MessageSummary&)>;
    using RowRestore = std::function<void(MessageSummary& row, const MessageSummary& before)>;
    // `offline` is how a failure to reach the server is told.
    void changeRows(std::vector<MessageSummary> messages, RowChange change, RowRestore restore,
                    ServerStep step, ErrorSource offline = ErrorSource::action);
    // Rows of a page as they will be once the row changes still on their way
    // have reached the server: a page read before them must not undo them.
    std::vector<MessageSummary> withChangesInFlight(std::vector<MessageSummary> rows) const;
    // Sets pendingCompose after storing the seed.
    void publish(ComposeDraft draft);
    // A new number for a page fetch; older fetches' answers are dropped, and
    // their calls still queued never run.
    std::int64_t takeGeneration() {
        liveGeneration_->store(++loadGeneration_);
        return loadGeneration_;
    }
    // One page fetch's wait for its server.
    struct ServerWait {
        bool answered = false;
        // Counted in waitingLoads_ (until answered).
        bool counted = false;
    };
    // Lets the stored page stand in once the fetch has waited too long (at
    // once when the account is already waiting).
    void watchServer(std::shared_ptr<ServerWait> wait, std::int64_t generation, SidebarItem item,
                     std::shared_ptr<MailProvider> provider, std::optional<std::string> query,
                     int index, int pageSize);
    QCoro::Task<> showStoredPage(std::shared_ptr<ServerWait> wait, std::int64_t generation,
                                 SidebarItem item, std::shared_ptr<MailProvider> provider,
                                 std::optional<std::string> query, int index, int pageSize);
    // The fetch has its answer (or failed, or was dropped).
    void endServerWait(ServerWait& wait, const UUID& accountID);
    // Offline (AppModelOffline.cpp). Once the account's server answers again
    // (asked after growing pauses), its counts and, while it is shown, its
    // page are read from the server.
    void reloadWhenReachable(UUID accountID);
    void armServerRetry(UUID accountID);
    QCoro::Task<> tryServerAgain(UUID accountID);
    // The account's counts, kept in its cache for a start without its server.
    void rememberCounts(UUID accountID);
    // The badges of an account not counted yet show what its cache kept.
    void showLastKnownCounts(UUID accountID);
    QCoro::Task<> recallCounts(UUID accountID);
    // Counts a reply, forward or reopened draft from its start until it
    // published its draft, failed or was given up.
    ComposeWanted beginComposePreparation();
    void endComposePreparation(const ComposeWanted& wanted);
    // Begins a preparation when the caller gave none; the guard it returns
    // ends only one begun here.
    auto ownPreparation(ComposeWanted& wanted);

    // Observed, in the order of the design.
    std::vector<Account> accounts_;
    std::optional<SidebarItem> sidebarSelection_;
    std::vector<MessageSummary> messages_;
    bool isLoading_ = false;
    std::string searchText_;
    SortOrder sortOrder_{SortComparator{SortField::date, false}};
    std::set<std::string> selection_;
    std::vector<std::string> path_;
    std::map<std::string, MessageSummary> opened_;
    std::optional<UUID> pendingCompose_;
    std::map<UUID, ComposeDraft> composeSeeds_;
    std::vector<ComposeWanted> composesPreparing_;
    std::optional<OpenedMessage> openParsed_;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> errorTitle_;
    std::optional<std::string> backgroundNotice_;
    std::set<UUID> needsReauth_;
    bool signingIn_ = false;
    std::shared_ptr<SecretStore> secrets_;
    std::shared_ptr<KeychainStore> cacheKeys_;
    std::map<UUID, std::shared_ptr<MailCache>> caches_;
    std::map<UUID, std::shared_ptr<MailProvider>> providers_;
    std::int64_t loadGeneration_ = 0;
    // loadGeneration_ for the pool threads that decide whether a queued
    // listing is still wanted.
    std::shared_ptr<std::atomic<std::int64_t>> liveGeneration_ =
        std::make_shared<std::atomic<std::int64_t>>(0);
    QTimer refreshTimer_;
    std::map<UUID, std::vector<MailLabel>> labels_;
    std::optional<LabelEdit> labelEdit_;
    std::optional<LabelDeletion> labelDeletion_;
    std::map<int, MessagePage> pageCache_;
    RecencyOrder<int> pageUse_;
    RecencyOrder<std::string> openedUse_;
    // Row changes handed to the server and not ended yet, oldest first.
    struct ChangeInFlight {
        std::uint64_t number;
        // Message ids are unique only within their account.
        UUID accountID;
        std::set<std::string> ids;
        RowChange change;
    };
    std::vector<ChangeInFlight> changesInFlight_;
    std::uint64_t changeNumber_ = 0;
    int pageIndex_ = 0;
    bool hasNextPage_ = false;
    std::optional<std::int64_t> total_;
    std::map<UUID, Counts> counts_;
    std::optional<UUID> imapSetupAccountID_;
    std::map<UUID, std::string> accountErrors_;
    // Per account, the page fetches that have waited past serverPatience and
    // are still waiting.
    std::map<UUID, int> waitingLoads_;
    // Accounts whose server has kept silent past the patience and has not
    // answered since (see isWaitingForServer).
    std::set<UUID> silentServers_;
    // The query the listing on screen was fetched with.
    std::optional<std::string> listedQuery_;
    // Accounts waiting for their server to answer again, with the next pause.
    std::map<UUID, std::chrono::milliseconds> serverRetries_;
    std::map<UUID, KeyringProblem> keyringProblems_;
    // The text the alert last showed for each account, until a page of the
    // account loads again: a background check that fails the same way is not
    // shown again.
    std::map<UUID, std::string> shownErrors_;

    // Collaborators.
    std::shared_ptr<Preferences> preferences_;
    BuildSettings build_;
    std::shared_ptr<ProviderFactory> factory_;
    std::shared_ptr<BadgeSink> badge_;
    QPointer<WakeSource> wake_;
    std::optional<std::filesystem::path> cacheRoot_;
    std::chrono::milliseconds minute_;
    std::shared_ptr<FileDialog> fileDialog_;
    std::shared_ptr<WebAuthenticator> webAuthenticator_;
    SignInEnvironment signInEnvironment_;
    // The HTTPS session of the accounts' token managers.
    std::shared_ptr<const SecureHTTP> oauthHTTP_;
    // Each OAuth account's token manager, beside its provider: closed before
    // the account's credential is replaced or deleted, so a refresh still in
    // flight writes nothing back.
    std::map<UUID, std::shared_ptr<TokenManager>> tokenManagers_;
    // Each IMAP or Microsoft account's Sent copies that wait for its server,
    // handed to every provider made for it: a copy kept only in memory is
    // filed by whichever provider comes next, and counts for a quit until
    // then. Dropped with the account.
    std::map<UUID, std::shared_ptr<SentCopies::Shared>> sentCopies_;
    // Bumped when an account's credential is stored; a provider build that
    // began before it is done again.
    std::map<UUID, std::uint64_t> credentialGenerations_;

    // Accounts whose provider or cache is being built right now, so that
    // concurrent callers wait for that build instead of making a second one.
    std::set<UUID> providerLookups_;
    std::set<UUID> cacheLookups_;
    std::vector<std::coroutine_handle<>> lookupWaiters_;
    // Bumped by startRefreshLoop, so a check of an earlier loop does not re-arm.
    std::uint64_t loopEpoch_ = 0;
    int runningTasks_ = 0;
};

} // namespace qp
