/*
 * Stands in for MessageOperations in the table tests: each command appends a Call holding an op
 * name, the message ids and an optional detail to the public calls list, which tests read through
 * ops() and last(). The query methods answer from the live AppModel, so menus enable and title
 * their items as they would over real operations. The message shown in the reader takes precedence
 * over the list selection.
 */
#pragma once

// Message operations that record what the list and the menus start, reading
// the reader's and the selected messages from the real model's state.

#include "app/model/AppModel.hpp"
#include "app/table/MessageOperations.hpp"

#include <string>
#include <vector>

namespace qp::test {

class RecordingOperations : public MessageOperations {
public:
    struct Call {
        std::string op;
        std::vector<std::string> ids;
        std::string detail; // target, label, flag, text
    };

    explicit RecordingOperations(AppModel& model) : model_(model) {}

    // The reader's message is the last entry of the model's path. It is looked up first among the
    // listed messages and then among the opened ones. The result is empty when the path is empty
    // or the id is in neither.
    std::optional<MessageSummary> openMessage() const override {
        if (model_.path().empty()) {
            return std::nullopt;
        }
        const std::string& id = model_.path().back();
        for (const auto& m : model_.messages()) {
            if (m.id == id) {
                return m;
            }
        }
        const auto found = model_.opened().find(id);
        return found == model_.opened().end() ? std::nullopt
                                              : std::optional<MessageSummary>(found->second);
    }
    std::vector<MessageSummary> selectedMessages() const override {
        // While the reader shows a message, that message alone counts as selected. Otherwise the
        // selected messages come back in list order, not in the selection set's order.
        if (auto open = openMessage()) {
            return {*open};
        }
        std::vector<MessageSummary> out;
        for (const auto& m : model_.messages()) {
            if (model_.selection().count(m.id)) {
                out.push_back(m);
            }
        }
        return out;
    }

    void open(const MessageSummary& m) override { record("open", {m}); }
    void openSelected() override {
        // Records the selection's ids directly, in the set's own order, without looking the
        // messages up.
        std::vector<std::string> ids(model_.selection().begin(), model_.selection().end());
        calls.push_back({"openSelected", ids, {}});
    }
    void archive(std::vector<MessageSummary> m) override { record("archive", m); }
    void trash(std::vector<MessageSummary> m) override { record("trash", m); }
    void moveToInbox(std::vector<MessageSummary> m) override { record("moveToInbox", m); }
    void markSpam(std::vector<MessageSummary> m) override { record("markSpam", m); }
    void move(std::vector<MessageSummary> m, MailboxRef target) override {
        record("move", m, target.key());
    }
    void setLabel(std::vector<MessageSummary> m, MailLabel label, bool applied,
                  bool removeFromList) override {
        // removeFromList only picks the op name. The detail is the label id followed by " on" or "
        // off".
        record(removeFromList ? "removeWithLabel" : "setLabel", m,
               label.id + (applied ? " on" : " off"));
    }
    void toggleRead(std::vector<MessageSummary> m) override { record("toggleRead", m); }
    void toggleStar(std::vector<MessageSummary> m) override { record("toggleStar", m); }
    void reply(bool all, std::optional<MessageSummary> m) override {
        // A reply or forward with no message is still recorded, with an empty id list.
        record(all ? "replyAll" : "reply", m ? std::vector{*m} : std::vector<MessageSummary>{});
    }
    void forward(std::optional<MessageSummary> m) override {
        record("forward", m ? std::vector{*m} : std::vector<MessageSummary>{});
    }
    void searchFromSender(const MessageSummary& m) override { record("searchFromSender", {m}); }
    void saveMessageAs(const MessageSummary& m) override { record("saveMessageAs", {m}); }
    void newMessage(std::string to) override { calls.push_back({"newMessage", {}, to}); }
    void beginCreateLabel(std::optional<UUID>, std::optional<MailLabel>,
                          std::vector<MessageSummary> applyTo) override {
        record("beginCreateLabel", applyTo);
    }
    void beginRenameLabel(MailLabel label, UUID) override {
        calls.push_back({"beginRenameLabel", {}, label.id});
    }
    // Label is returned only for a Google account whose id matches. Any other provider, a missing
    // id or an unknown id gives Folder.
    std::string labelNoun(std::optional<UUID> accountID) const override {
        for (const auto& account : model_.accounts()) {
            if (accountID && account.id == *accountID) {
                return account.provider == ProviderKind::google ? "Label" : "Folder";
            }
        }
        return "Folder";
    }
    void selectMailbox(MailboxRef ref) override {
        calls.push_back({"selectMailbox", {}, ref.key()});
    }
    void signInAgain(const Account& account) override {
        calls.push_back({"signInAgain", {}, account.email});
    }

    std::vector<std::string> ops() const {
        std::vector<std::string> out;
        for (const auto& call : calls) {
            out.push_back(call.op);
        }
        return out;
    }
    // Returns null when nothing has been recorded.
    const Call* last() const { return calls.empty() ? nullptr : &calls.back(); }

    std::vector<Call> calls;

private:
    // The ids are copied in the order the messages were given.
    void record(const char* op, const std::vector<MessageSummary>& messages,
                std::string detail = {}) {
        Call call{op, {}, std::move(detail)};
        for (const auto& m : messages) {
            call.ids.push_back(m.id);
        }
        calls.push_back(std::move(call));
    }

    AppModel& model_;
};

} // namespace qp::test
