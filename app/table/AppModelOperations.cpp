/*
 * Forwards every message operation to the AppModel it was built with, adding little logic of its
 * own. The removals (archive, trash, inbox, spam and move) all go through the model's
 * removeMessages, each with its own server step. A label change either removes the rows or changes
 * them in place. Reply, forward and save-as run as tasks the model spawns. Their lambdas capture
 * the model's address, not this, so the tasks refer only to the model.
 */
#include "AppModelOperations.hpp"

#include "app/model/AppModel.hpp"

namespace qp {

// Only a reference is kept, so the model must outlive this object.
AppModelOperations::AppModelOperations(AppModel& model) : model_(model) {}

std::optional<MessageSummary> AppModelOperations::openMessage() const {
    return model_.openMessage();
}

std::vector<MessageSummary> AppModelOperations::selectedMessages() const {
    return model_.selectedMessages();
}

void AppModelOperations::open(const MessageSummary& message) {
    model_.open(message);
}

void AppModelOperations::openSelected() {
    model_.openSelected();
}

void AppModelOperations::archive(std::vector<MessageSummary> messages) {
    // The server step is a pointer to AppModel's member. removeMessages receives it along with the
    // messages, and the same pattern serves trash, moveToInbox and markSpam.
    model_.removeMessages(std::move(messages), &AppModel::archive);
}

void AppModelOperations::trash(std::vector<MessageSummary> messages) {
    model_.removeMessages(std::move(messages), &AppModel::trash);
}

void AppModelOperations::moveToInbox(std::vector<MessageSummary> messages) {
    model_.removeMessages(std::move(messages), &AppModel::moveToInbox);
}

void AppModelOperations::markSpam(std::vector<MessageSummary> messages) {
    model_.removeMessages(std::move(messages), &AppModel::markSpam);
}

void AppModelOperations::move(std::vector<MessageSummary> messages, MailboxRef target) {
    // Unlike the fixed steps above, the step here is built by AppModel::move and bound to the
    // target mailbox.
    model_.removeMessages(std::move(messages), AppModel::move(std::move(target)));
}

void AppModelOperations::setLabel(std::vector<MessageSummary> messages, MailLabel label,
                                  bool applied, bool removeFromList) {
    // The step is built once and used on either path. Removing the rows suits a label whose own
    // list is being shown. Otherwise the rows stay and are changed in place, keyed by the label's
    // id.
    ServerStep step = AppModel::labelStep(label, applied);
    if (removeFromList) {
        model_.removeMessages(std::move(messages), std::move(step));
    } else {
        model_.applyLabelChange(std::move(messages), label.id, applied, std::move(step));
    }
}

void AppModelOperations::toggleRead(std::vector<MessageSummary> messages) {
    model_.toggleRead(std::move(messages));
}

void AppModelOperations::toggleStar(std::vector<MessageSummary> messages) {
    model_.toggleStar(std::move(messages));
}

void AppModelOperations::reply(bool all, std::optional<MessageSummary> message) {
    AppModel* model = &model_;
    // The lambda holds its own copy of the optional message, so the task does not depend on the
    // caller's argument after reply returns. spawnCompose supplies the ComposeWanted.
    model_.spawnCompose([model, all, message](AppModel::ComposeWanted wanted) {
        return model->reply(all, message, std::move(wanted));
    });
}

void AppModelOperations::forward(std::optional<MessageSummary> message) {
    AppModel* model = &model_;
    model_.spawnCompose([model, message](AppModel::ComposeWanted wanted) -> QCoro::Task<> {
        auto pending = model->sourceMessage(message, std::move(wanted));
        // The source is awaited first. Forwarding only starts once it has arrived, and the lambda
        // reads it as a pair.
        const auto source = co_await pending;
        // Nothing without a source; a failed fetch was reported by the model.
        if (source) {
            model->forward(source->first, source->second);
        }
    });
}

void AppModelOperations::searchFromSender(const MessageSummary& message) {
    model_.searchFromSender(message);
}

void AppModelOperations::saveMessageAs(const MessageSummary& message) {
    AppModel* model = &model_;
    // Saving runs as a model task, with a copy of the message captured by value.
    model_.spawnTask([model, message]() { return model->saveMessageAs(message); });
}

void AppModelOperations::newMessage(std::string to) {
    model_.newMessage(std::move(to));
}

void AppModelOperations::beginCreateLabel(std::optional<UUID> accountID,
                                          std::optional<MailLabel> parent,
                                          std::vector<MessageSummary> applyTo) {
    model_.beginCreateLabel(std::move(accountID), std::move(parent), std::move(applyTo));
}

void AppModelOperations::beginRenameLabel(MailLabel label, UUID accountID) {
    model_.beginRenameLabel(std::move(label), std::move(accountID));
}

std::string AppModelOperations::labelNoun(std::optional<UUID> accountID) const {
    return model_.labelNoun(std::move(accountID));
}

void AppModelOperations::selectMailbox(MailboxRef ref) {
    model_.selectMailbox(std::move(ref));
}

void AppModelOperations::signInAgain(const Account& account) {
    model_.signInAgain(account);
}

} // namespace qp
