#include "imap/IMAPClient.hpp"

namespace qp {

std::vector<IMAPClient::ListedMailbox> IMAPClient::list() {
    std::vector<ListedMailbox> mailboxes;
    for (const auto& response : commandKeeping({"LIST"}, {IMAPArg::text("LIST \"\" \"*\"")})) {
        if (response.values.size() < 4 || response.status() != "LIST") {
            continue;
        }
        auto name = response.values[3].text();
        if (!name) {
            continue;
        }
        ListedMailbox mailbox;
        mailbox.name = std::move(*name);
        for (const auto& attribute : response.values[1].items()) {
            if (const auto text = attribute.text()) {
                std::string lower = *text;
                for (char& byte : lower) {
                    if (byte >= 'A' && byte <= 'Z') {
                        byte = static_cast<char>(byte - 'A' + 'a');
                    }
                }
                mailbox.attributes.insert(std::move(lower));
            }
        }
        mailbox.delimiter = response.values[2].text();
        if (mailbox.delimiter) {
            delimiter_ = *mailbox.delimiter;
        }
        mailboxes.push_back(std::move(mailbox));
    }
    return mailboxes;
}

void IMAPClient::select(const std::string& mailbox, bool force) {
    if (!force && selected_ == mailbox) {
        return;
    }
    selected_.reset();
    uidValidity_.reset();
    const auto responses = command({IMAPArg::text("SELECT "), IMAPArg::quoted(mailbox)});
    std::optional<std::int64_t> validity;
    for (const auto& response : responses) {
        if (response.status() != "OK" || response.values.size() < 2) {
            continue;
        }
        const auto code = response.values[1].text();
        if (!code || imapUpper(*code).rfind("[UIDVALIDITY", 0) != 0) {
            continue;
        }
        std::string_view number = std::string_view(*code).substr(12);
        while (!number.empty() && (number.front() == ' ' || number.front() == ']')) {
            number.remove_prefix(1);
        }
        while (!number.empty() && (number.back() == ' ' || number.back() == ']')) {
            number.remove_suffix(1);
        }
        validity = IMAPValue::atom(std::string(number)).integer();
    }
    uidValidity_ = validity;
    selected_ = mailbox;
}

std::vector<std::int64_t> IMAPClient::search(const std::vector<IMAPArg>& criteria) {
    std::vector<IMAPArg> arguments = {IMAPArg::text("UID SEARCH ")};
    arguments.insert(arguments.end(), criteria.begin(), criteria.end());
    std::vector<std::int64_t> uids;
    for (const auto& response : command(arguments)) {
        if (response.status() != "SEARCH") {
            continue;
        }
        for (std::size_t i = 1; i < response.values.size(); ++i) {
            if (const auto uid = response.values[i].integer()) {
                uids.push_back(*uid);
            }
        }
    }
    return uids;
}

std::vector<IMAPFetch> IMAPClient::fetch(const std::vector<std::int64_t>& uids,
                                         const std::string& items) {
    if (uids.empty()) {
        return {};
    }
    std::vector<IMAPFetch> fetched;
    for (const auto& response : commandKeeping(
             {"FETCH"}, {IMAPArg::text("UID FETCH " + uidSet(uids) + " (UID " + items + ")")})) {
        if (response.values.size() < 3 || response.upperText(1) != "FETCH" ||
            !response.values[2].isList()) {
            continue;
        }
        fetched.push_back(IMAPFetch::from(response.values[2].items()));
    }
    return fetched;
}

void IMAPClient::store(const std::vector<std::int64_t>& uids, const std::string& flags, bool add) {
    if (uids.empty()) {
        return;
    }
    commandKeeping({}, {IMAPArg::text("UID STORE " + uidSet(uids) + " " + (add ? "+" : "-") +
                                      "FLAGS.SILENT (" + flags + ")")});
}

void IMAPClient::move(const std::vector<std::int64_t>& uids, const std::string& mailbox) {
    if (uids.empty()) {
        return;
    }
    if (hasCapability("MOVE")) {
        commandKeeping({},
                       {IMAPArg::text("UID MOVE " + uidSet(uids) + " "), IMAPArg::quoted(mailbox)});
        return;
    }
    commandKeeping({}, {IMAPArg::text("UID COPY " + uidSet(uids) + " "), IMAPArg::quoted(mailbox)});
    expunge(uids);
}

void IMAPClient::expunge(const std::vector<std::int64_t>& uids) {
    if (uids.empty()) {
        return;
    }
    store(uids, "\\Deleted", true);
    if (hasCapability("UIDPLUS")) {
        commandKeeping({}, {IMAPArg::text("UID EXPUNGE " + uidSet(uids))});
    } else {
        commandKeeping({}, {IMAPArg::text("EXPUNGE")});
    }
}

void IMAPClient::append(const std::string& mailbox, const std::string& flags,
                        const std::string& message) {
    commandKeeping({}, {IMAPArg::text("APPEND "), IMAPArg::quoted(mailbox),
                        IMAPArg::text(" (" + flags + ") "), IMAPArg::literal(message)});
}

void IMAPClient::create(const std::string& mailbox) {
    commandKeeping({}, {IMAPArg::text("CREATE "), IMAPArg::quoted(mailbox)});
}

void IMAPClient::rename(const std::string& from, const std::string& to) {
    if (selected_ == from) {
        selected_.reset();
    }
    commandKeeping({}, {IMAPArg::text("RENAME "), IMAPArg::quoted(from), IMAPArg::text(" "),
                        IMAPArg::quoted(to)});
}

void IMAPClient::remove(const std::string& mailbox) {
    if (selected_ == mailbox) {
        selected_.reset();
    }
    commandKeeping({}, {IMAPArg::text("DELETE "), IMAPArg::quoted(mailbox)});
}

IMAPClient::MailboxStatus IMAPClient::status(const std::string& mailbox) {
    MailboxStatus status;
    for (const auto& response :
         commandKeeping({"STATUS"}, {IMAPArg::text("STATUS "), IMAPArg::quoted(mailbox),
                                     IMAPArg::text(" (UNSEEN MESSAGES)")})) {
        if (response.status() != "STATUS" || response.values.empty()) {
            continue;
        }
        const auto& counts = response.values.back();
        if (!counts.isList() || counts.items().size() < 2) {
            continue;
        }
        const auto& items = counts.items();
        for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
            const std::string name = imapUpper(items[i].text().value_or(""));
            if (name == "UNSEEN") {
                status.unseen = items[i + 1].integer().value_or(0);
            } else if (name == "MESSAGES") {
                status.messages = items[i + 1].integer().value_or(0);
            }
        }
    }
    return status;
}

} // namespace qp
