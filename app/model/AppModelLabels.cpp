// Labels (Google) and folders (IMAP) in the model: the dialogs' requests,
// carrying them out on the server, and labels put on or taken off messages.
#include "app/model/AppModel.hpp"
#include "app/model/CorePool.hpp"
#include "app/model/ProviderCalls.hpp"

#include <algorithm>

namespace qp {

// Gives "Label" only when the id names a listed account whose provider is Google; no id, an id not
// in accounts_, or any other provider gives "Folder".
std::string AppModel::labelNoun(std::optional<UUID> accountID) const {
    if (accountID) {
        const auto account = std::find_if(accounts_.begin(), accounts_.end(),
                                          [&](const Account& a) { return a.id == *accountID; });
        if (account != accounts_.end() && account->provider == ProviderKind::google) {
            return "Label";
        }
    }
    return "Folder";
}

// Picks the account in order: the given id, else the first message's account, else the current
// account. With none of them, no edit begins. For example, no id and two messages from account A
// gives an edit for A.
void AppModel::beginCreateLabel(std::optional<UUID> accountID, std::optional<MailLabel> parent,
                                std::vector<MessageSummary> applyTo) {
    std::optional<UUID> account = accountID;
    if (!account && !applyTo.empty()) {
        account = applyTo.front().accountID;
    }
    if (!account) {
        if (auto current = currentAccount()) {
            account = current->id;
        }
    }
    if (!account) {
        return;
    }
    // Each edit gets a fresh random id, so two edits for the same account and kind still differ.
    setLabelEdit(LabelEdit{UUID::random(), *account,
                           LabelEdit::Create{std::move(parent), std::move(applyTo)}});
}

void AppModel::beginRenameLabel(MailLabel label, UUID accountID) {
    setLabelEdit(LabelEdit{UUID::random(), accountID, LabelEdit::Rename{std::move(label)}});
}

// The edit's kind picks the branch: Rename renames on the server, and anything else is taken as
// Create. Without a provider for the account, nothing happens.
QCoro::Task<> AppModel::commitLabelEdit(LabelEdit edit, std::string text) {
    auto mailProvider = co_await provider(edit.accountID);
    if (!mailProvider) {
        co_return;
    }
    const UUID accountID = edit.accountID;
    if (const auto* rename = std::get_if<LabelEdit::Rename>(&edit.kind)) {
        const MailLabel old = rename->label;
        MailLabel renamed;
        try {
            // The lambda holds its own copies of the old label and the new text, so the provider
            // call does not reach into the coroutine's locals.
            auto call = [mailProvider, old, text] {
                return mailProvider->renameLabel(old, text);
            };
            auto pending = onProviderChange(*mailProvider, std::move(call));
            renamed = co_await pending;
        } catch (...) {
            handleError(std::current_exception(), accountID);
            co_return;
        }
        // Labels are reread only after the server accepted the rename. A failure has already
        // returned through handleError.
        co_await loadLabels(accountID);
        // The mailbox on screen follows its new name without a fresh select:
        // the list, selection and reader stay.
        if (sidebarSelection_ == SidebarItem{accountID, MailboxRef::label(old)}) {
            setSidebarSelection(SidebarItem{accountID, MailboxRef::label(renamed)});
            // The cached pages were fetched under the old label, so they are dropped and page 0 is
            // fetched again with force.
            resetPaging();
            co_await loadPage(0, true);
        }
        co_return;
    }
    const auto& create = std::get<LabelEdit::Create>(edit.kind);
    // A parent joins with a slash: parent path "Work" and text "Tax" give "Work/Tax". Without a
    // parent, the text is the whole path.
    const std::string path = create.parent ? create.parent->path + "/" + text : text;
    MailLabel made;
    try {
        auto call = [mailProvider, path] {
            return mailProvider->createLabel(path);
        };
        auto pending = onProviderChange(*mailProvider, std::move(call));
        made = co_await pending;
    } catch (...) {
        handleError(std::current_exception(), accountID);
        co_return;
    }
    co_await loadLabels(accountID);
    if (!create.applyTo.empty()) {
        // The server's returned label supplies the id, so the messages get the label as the server
        // made it, and labelStep does the same on the server.
        applyLabelChange(create.applyTo, made.id, true, labelStep(made, true));
    }
}

// If the server call fails, the error is reported and neither the selection nor the label list
// changes.
QCoro::Task<> AppModel::deleteLabel(LabelDeletion deletion) {
    auto mailProvider = co_await provider(deletion.accountID);
    if (!mailProvider) {
        co_return;
    }
    const UUID accountID = deletion.accountID;
    try {
        auto call = [mailProvider, label = deletion.label] {
            mailProvider->deleteLabel(label);
        };
        auto pending = onProviderChange(*mailProvider, std::move(call));
        co_await pending;
    } catch (...) {
        handleError(std::current_exception(), accountID);
        co_return;
    }
    // Folder ids are names, so another account may have a folder of the same
    // id: only this account's view of it goes.
    if (sidebarSelection_ == SidebarItem{accountID, MailboxRef::label(deletion.label)}) {
        // The inbox is selected before the labels are reloaded, so the selection never rests on
        // the deleted folder once it is gone from the list.
        select(SidebarItem{accountID, MailboxRef::system(Mailbox::inbox)});
    }
    co_await loadLabels(accountID);
}

void AppModel::applyLabelChange(std::vector<MessageSummary> messages, std::string labelID,
                                bool applied, ServerStep step) {
    // changeRows gets two functions: one edits each row's labels, and the other restores a row's
    // old labelIDs. The step carries the change to the server.
    changeRows(
        std::move(messages),
        [labelID, applied](MessageSummary& row) {
            // A set sorted by code points (UTF-8 byte order keeps it): the
            // same message reads the same however it was changed.
            std::set<std::string> ids(row.labelIDs.begin(), row.labelIDs.end());
            // Adding an id already present or erasing one that is absent leaves the set as it was.
            // For example, ["b","a"] plus "a" gives ["a","b"].
            if (applied) {
                ids.insert(labelID);
            } else {
                ids.erase(labelID);
            }
            row.labelIDs.assign(ids.begin(), ids.end());
        },
        [](MessageSummary& row, const MessageSummary& old) { row.labelIDs = old.labelIDs; },
        std::move(step));
}

// The returned step holds its own copies of the label and the flag. It sends setLabel for the ids
// it is given through onProviderChange and finishes when that call does.
ServerStep AppModel::labelStep(MailLabel label, bool applied) {
    return [label, applied](std::shared_ptr<MailProvider> provider,
                            std::vector<std::string> ids) -> QCoro::Task<> {
        auto call = [provider, label, applied, ids] {
            provider->setLabel(label, applied, ids);
        };
        auto pending = onProviderChange(*provider, std::move(call));
        co_await pending;
    };
}

} // namespace qp
