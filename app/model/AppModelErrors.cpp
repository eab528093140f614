// The one failure handler of the model's and the reader's operations.
#include "app/model/AppModel.hpp"
#include "model/MailError.hpp"
#include "provider/Reachability.hpp"
#include "provider/UncertainOutcome.hpp"
#include "storage/KeychainError.hpp"

#include <algorithm>

namespace qp {

void AppModel::handleError(std::exception_ptr error, std::optional<UUID> accountID,
                           ErrorSource source) {
    if (!error) {
        return;
    }
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const UncertainOutcome& uncertain) {
        // Told as the failure that ended it.
        handleError(uncertain.cause(), accountID, source);
        return;
    } catch (const KeychainError& keychainError) {
        // The keyring, not the account, is at fault: the account's note and
        // the list say so, and no new password is asked for.
        const auto account =
            std::find_if(accounts_.begin(), accounts_.end(),
                         [&](const Account& a) { return accountID && a.id == *accountID; });
        if (account != accounts_.end()) {
            noteKeyringProblem(account->id, keychainError,
                               account->provider == ProviderKind::imap
                                   ? KeyringProblem::Secret::password
                                   : KeyringProblem::Secret::signIn);
            return;
        }
        text = keychainError.what();
    } catch (const MailError& mailError) {
        if (mailError.kind() == MailError::Kind::notSignedIn && accountID) {
            // An account removed meanwhile stays out of needsReauth.
            if (isListed(*accountID)) {
                insertNeedsReauth(*accountID);
            }
            return;
        }
        if (mailError.kind() == MailError::Kind::cancelled) {
            return;
        }
        text = mailError.errorDescription();
    } catch (const std::exception& other) {
        text = other.what();
    } catch (...) {
        text = "An unknown error occurred.";
    }
    if (accountID && isListed(*accountID) && serverUnreachable(error)) {
        noteUnreachable(std::move(text), *accountID, source == ErrorSource::action,
                        serverSilent(error));
        return;
    }
    present(std::move(text), accountID, source);
}

void AppModel::noteUnreachable(std::string text, const UUID& accountID, bool mayAlert,
                               bool silent) {
    // A server that cannot be reached fails every call of its account: the
    // account's note says so, and the alert only once, until a page of the
    // account loads again. A note that only says the account waits told
    // nothing of what the user just asked for: that still gets its alert.
    const bool noted = accountErrors_.contains(accountID);
    if (silent) {
        // A call that gave up on a server still silent: the account goes on
        // waiting for it, and its note stays as it was.
        markServerSilent(accountID);
    } else {
        serverAnswered(accountID);
        if (auto found = accountErrors_.find(accountID);
            found == accountErrors_.end() || found->second != text) {
            accountErrors_[accountID] = text;
            emit accountErrorsChanged();
        }
    }
    // The note goes, and what the server holds is read, once it answers.
    reloadWhenReachable(accountID);
    showLastKnownCounts(accountID);
    if (noted || !mayAlert) {
        return;
    }
    shownErrors_[accountID] = text;
    setErrorMessage(std::move(text));
}

void AppModel::present(std::string text, std::optional<UUID> accountID, ErrorSource source) {
    if (source == ErrorSource::shownInPlace) {
        return;
    }
    const bool listed = accountID && isListed(*accountID);
    if (source == ErrorSource::background && listed) {
        if (auto noted = accountErrors_.find(*accountID);
            noted == accountErrors_.end() || noted->second != text) {
            accountErrors_[*accountID] = text;
            emit accountErrorsChanged();
        }
        // An unreachable server fails every check the same way: once in the
        // alert is enough, the note keeps saying it.
        if (auto shown = shownErrors_.find(*accountID);
            shown != shownErrors_.end() && shown->second == text) {
            return;
        }
    }
    if (listed) {
        shownErrors_[*accountID] = text;
    }
    setErrorMessage(std::move(text));
}

void AppModel::clearAccountError(const UUID& accountID) {
    shownErrors_.erase(accountID);
    if (accountErrors_.erase(accountID) > 0) {
        emit accountErrorsChanged();
    }
    serverAnswered(accountID);
    // The server answers again: its waiting Sent copies had their turn,
    // which no action of the user's asked for.
    reportNotices(accountID, ErrorSource::background);
    clearKeyringProblem(accountID);
}

void AppModel::markServerSilent(const UUID& accountID) {
    if (!isListed(accountID) || silentServers_.contains(accountID)) {
        return;
    }
    const bool waited = isWaitingForServer(accountID);
    silentServers_.insert(accountID);
    // Waiting now says more than a failure of some earlier check, which
    // must not come back as the note once the server answers.
    if (auto noted = accountErrors_.find(accountID);
        noted != accountErrors_.end() && !keyringProblems_.contains(accountID)) {
        accountErrors_.erase(noted);
        emit accountErrorsChanged();
    }
    if (!waited) {
        emit waitingForServerChanged();
    }
}

void AppModel::serverAnswered(const UUID& accountID) {
    if (silentServers_.erase(accountID) > 0 && !isWaitingForServer(accountID)) {
        emit waitingForServerChanged();
    }
}

void AppModel::noteKeyringProblem(const UUID& accountID, const KeychainError& error,
                                  KeyringProblem::Secret secret) {
    const auto account = std::find_if(accounts_.begin(), accounts_.end(),
                                      [&](const Account& a) { return a.id == accountID; });
    if (account == accounts_.end()) {
        return;
    }
    if (error.status() == KeychainError::locked) {
        // The user has just dismissed the unlock prompt (or none could be
        // shown): it is not put up again for every read.
        cacheKeys_->setUnlockPrompts(false);
        if (auto* keyring = dynamic_cast<KeychainStore*>(secrets_.get())) {
            keyring->setUnlockPrompts(false);
        }
    }
    KeyringProblem problem = keyringProblem(error, secret, account->email);
    if (auto known = keyringProblems_.find(accountID); known != keyringProblems_.end()) {
        if (known->second == problem) {
            return;
        }
        // Without its password the account shows nothing anyway.
        if (secret == KeyringProblem::Secret::cacheKey &&
            known->second.secret != KeyringProblem::Secret::cacheKey) {
            return;
        }
    }
    if (auto noted = accountErrors_.find(accountID);
        noted == accountErrors_.end() || noted->second != problem.text) {
        accountErrors_[accountID] = problem.text;
        emit accountErrorsChanged();
    }
    keyringProblems_.insert_or_assign(accountID, std::move(problem));
    emit keyringProblemsChanged();
}

void AppModel::clearKeyringProblem(const UUID& accountID) {
    const auto known = keyringProblems_.find(accountID);
    if (known == keyringProblems_.end()) {
        return;
    }
    if (auto noted = accountErrors_.find(accountID);
        noted != accountErrors_.end() && noted->second == known->second.text) {
        accountErrors_.erase(noted);
        emit accountErrorsChanged();
    }
    keyringProblems_.erase(known);
    if (keyringProblems_.empty()) {
        // Unlocked meanwhile (by the user's keyring manager, say): a later
        // lock asks again instead of failing without a word.
        allowUnlockPrompts();
    }
    emit keyringProblemsChanged();
}

void AppModel::allowUnlockPrompts() {
    cacheKeys_->setUnlockPrompts(true);
    if (auto* keyring = dynamic_cast<KeychainStore*>(secrets_.get())) {
        keyring->setUnlockPrompts(true);
    }
}

} // namespace qp
