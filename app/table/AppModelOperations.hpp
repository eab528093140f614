#pragma once

#include "MessageOperations.hpp"

namespace qp {

class AppModel;

// The message operations on the application's model: removals with the
// model's server steps, flag and label changes, opening, replies, forwarding,
// saving and composing, each started in the model's tasks where it awaits.
class AppModelOperations : public MessageOperations {
public:
    // Signing in again is the model's: the account's own renewal (the setup
    // window for IMAP, which the model asks the application to open).
    explicit AppModelOperations(AppModel& model);

    std::optional<MessageSummary> openMessage() const override;
    std::vector<MessageSummary> selectedMessages() const override;
    void open(const MessageSummary& message) override;
    void openSelected() override;
    void archive(std::vector<MessageSummary> messages) override;
    void trash(std::vector<MessageSummary> messages) override;
    void moveToInbox(std::vector<MessageSummary> messages) override;
    void markSpam(std::vector<MessageSummary> messages) override;
    void move(std::vector<MessageSummary> messages, MailboxRef target) override;
    void setLabel(std::vector<MessageSummary> messages, MailLabel label, bool applied,
                  bool removeFromList) override;
    void toggleRead(std::vector<MessageSummary> messages) override;
    void toggleStar(std::vector<MessageSummary> messages) override;
    void reply(bool all, std::optional<MessageSummary> message) override;
    void forward(std::optional<MessageSummary> message) override;
    void searchFromSender(const MessageSummary& message) override;
    void saveMessageAs(const MessageSummary& message) override;
    void newMessage(std::string to) override;
    void beginCreateLabel(std::optional<UUID> accountID, std::optional<MailLabel> parent,
                          std::vector<MessageSummary> applyTo) override;
    void beginRenameLabel(MailLabel label, UUID accountID) override;
    std::string labelNoun(std::optional<UUID> accountID) const override;
    void selectMailbox(MailboxRef ref) override;
    void signInAgain(const Account& account) override;

private:
    AppModel& model_;
};

} // namespace qp
