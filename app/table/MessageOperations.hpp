#pragma once

#include "model/Account.hpp"
#include "model/MailLabel.hpp"
#include "model/MailboxRef.hpp"
#include "model/MessageSummary.hpp"
#include "util/UUID.hpp"

#include <optional>
#include <string>
#include <vector>

namespace qp {

// The model operations the message list, its menus and the menu bar start.
// Every call returns at once; asynchronous work runs in tasks of the model,
// which reports its failures itself. The application implements it on
// AppModel; tests record the calls.
class MessageOperations {
public:
    virtual ~MessageOperations() = default;

    // The message open in the reader; none while the reader is closed.
    virtual std::optional<MessageSummary> openMessage() const = 0;
    // The reader's message, else the selected rows in list order.
    virtual std::vector<MessageSummary> selectedMessages() const = 0;

    virtual void open(const MessageSummary& message) = 0;
    virtual void openSelected() = 0;

    // Removals: the messages leave the list at once, the server step follows.
    virtual void archive(std::vector<MessageSummary> messages) = 0;
    virtual void trash(std::vector<MessageSummary> messages) = 0;
    virtual void moveToInbox(std::vector<MessageSummary> messages) = 0;
    virtual void markSpam(std::vector<MessageSummary> messages) = 0;
    virtual void move(std::vector<MessageSummary> messages, MailboxRef target) = 0;
    // Adds or removes a label; with `removeFromList` the messages also leave the
    // list (the label itself is shown).
    virtual void setLabel(std::vector<MessageSummary> messages, MailLabel label, bool applied,
                          bool removeFromList) = 0;

    virtual void toggleRead(std::vector<MessageSummary> messages) = 0;
    virtual void toggleStar(std::vector<MessageSummary> messages) = 0;

    virtual void reply(bool all, std::optional<MessageSummary> message) = 0;
    // Fetches the source and forwards it when it comes back.
    virtual void forward(std::optional<MessageSummary> message) = 0;
    virtual void searchFromSender(const MessageSummary& message) = 0;
    virtual void saveMessageAs(const MessageSummary& message) = 0;
    virtual void newMessage(std::string to) = 0;

    virtual void beginCreateLabel(std::optional<UUID> accountID, std::optional<MailLabel> parent,
                                  std::vector<MessageSummary> applyTo) = 0;
    virtual void beginRenameLabel(MailLabel label, UUID accountID) = 0;
    // "Label" for a Google account, else "Folder".
    virtual std::string labelNoun(std::optional<UUID> accountID) const = 0;
    virtual void selectMailbox(MailboxRef ref) = 0;
    virtual void signInAgain(const Account& account) = 0;
};

} // namespace qp
