/*
 * Implements the typed IMAP commands on top of command() and commandKeeping(). Each method builds
 * its arguments from text pieces, quoted mailbox names and literals, and reads the untagged
 * responses it kept into plain results. Passing an empty wanted list keeps no response, so the
 * changing commands return nothing and fail only through a refusal. select() clears the selection
 * state before sending and fills it from the answer. rename() and remove() clear selected_ and
 * selection_ when they touch the selected mailbox. The UID-list methods send one set built by
 * uidSet() and send nothing for an empty list.
 */
#include "imap/IMAPClient.hpp"
#include "model/MailError.hpp"

#include <atomic>

namespace qp {

std::vector<IMAPClient::ListedMailbox> IMAPClient::list() {
    std::vector<ListedMailbox> mailboxes;
    // A LIST answer reads LIST (attributes) delimiter name, so values[1] is the attribute list,
    // values[2] the delimiter and values[3] the name. Shorter responses are skipped.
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
                // Lower-casing touches only ASCII letters, so "\Noselect" becomes "\noselect"
                // whatever the locale.
                for (char& byte : lower) {
                    if (byte >= 'A' && byte <= 'Z') {
                        byte = static_cast<char>(byte - 'A' + 'a');
                    }
                }
                mailbox.attributes.insert(std::move(lower));
            }
        }
        // A NIL delimiter leaves delimiter_ as it was ("/" or an earlier mailbox's). Otherwise the
        // last listed mailbox with a delimiter sets it.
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
    // The state is cleared before sending, so a SELECT that throws leaves nothing selected rather
    // than the previous mailbox with stale numbers.
    selected_.reset();
    selection_ = 0;
    vanished_ = UIDRanges{};
    uidValidity_.reset();
    exists_.reset();
    uidNext_.reset();
    const auto responses = command({IMAPArg::text("SELECT "), IMAPArg::quoted(mailbox)});
    std::optional<std::int64_t> validity;
    std::optional<std::int64_t> exists;
    std::optional<std::int64_t> uidNext;
    // "[UIDVALIDITY 42]" and the like: the number after the code's name.
    const auto codeNumber = [](std::string_view code, std::size_t nameLength) {
        std::string_view number = code.substr(nameLength);
        while (!number.empty() && (number.front() == ' ' || number.front() == ']')) {
            number.remove_prefix(1);
        }
        while (!number.empty() && (number.back() == ' ' || number.back() == ']')) {
            number.remove_suffix(1);
        }
        return IMAPValue::atom(std::string(number)).integer();
    };
    for (const auto& response : responses) {
        // "* 17 EXISTS" parses as [17, EXISTS]. A later EXISTS in the same answer replaces an
        // earlier one.
        if (response.values.size() == 2 && response.upperText(1) == "EXISTS") {
            exists = response.values[0].integer();
            continue;
        }
        if (response.status() != "OK" || response.values.size() < 2) {
            continue;
        }
        const auto code = response.values[1].text();
        if (!code) {
            continue;
        }
        const std::string upper = imapUpper(*code);
        // rfind at position 0 is a prefix test. The upper-cased copy is matched, but the number is
        // read from the original text; digits are the same either way.
        if (upper.rfind("[UIDVALIDITY", 0) == 0) {
            validity = codeNumber(*code, 12);
        } else if (upper.rfind("[UIDNEXT", 0) == 0) {
            uidNext = codeNumber(*code, 8);
        }
    }
    // The members are written only after the whole answer has been read.
    uidValidity_ = validity;
    exists_ = exists;
    uidNext_ = uidNext;
    selected_ = mailbox;
    // The counter is shared by every client in the process, so two connections never get the same
    // selection number. The pre-increment starts at 1, which keeps 0 meaning none.
    static std::atomic<std::uint64_t> selections{0};
    selection_ = ++selections;
}

std::vector<std::int64_t> IMAPClient::search(const std::vector<IMAPArg>& criteria) {
    std::vector<IMAPArg> arguments = {IMAPArg::text("UID SEARCH ")};
    arguments.insert(arguments.end(), criteria.begin(), criteria.end());
    std::vector<std::int64_t> uids;
    for (const auto& response : command(arguments)) {
        if (response.status() != "SEARCH") {
            continue;
        }
        // The numbers come as one raw atom (IMAPResponse::parse).
        for (std::size_t i = 1; i < response.values.size(); ++i) {
            const UIDRanges found = UIDRanges::parseNumbers(response.values[i].raw());
            // Each run is expanded back into single UIDs, first through last inclusive.
            for (const auto& run : found.runs()) {
                for (std::int64_t uid = run.first; uid <= run.last; ++uid) {
                    uids.push_back(uid);
                }
            }
        }
    }
    return uids;
}

UIDRanges IMAPClient::searchUIDs(const std::vector<IMAPArg>& criteria) {
    const bool extended = hasCapability("ESEARCH");
    std::vector<IMAPArg> arguments = {
        IMAPArg::text(extended ? "UID SEARCH RETURN (ALL) " : "UID SEARCH ")};
    arguments.insert(arguments.end(), criteria.begin(), criteria.end());
    UIDRanges uids;
    for (const auto& response : command(arguments)) {
        const std::string status = response.status();
        // A plain SEARCH answer is taken even when RETURN (ALL) was asked.
        if (status == "SEARCH") {
            for (std::size_t i = 1; i < response.values.size(); ++i) {
                uids.add(UIDRanges::parseNumbers(response.values[i].raw()));
            }
            continue;
        }
        if (!extended || status != "ESEARCH") {
            continue;
        }
        // * ESEARCH (TAG "Q5") UID ALL 1:100000 - no ALL when nothing matched.
        const auto& values = response.values;
        // Scanning starts after "ESEARCH" and stops at the first ALL, whose set is the next value.
        // An answer without ALL adds nothing.
        for (std::size_t i = 1; i + 1 < values.size(); ++i) {
            if (values[i].kind() == IMAPValue::Kind::atom && imapUpper(values[i].raw()) == "ALL") {
                const auto set = UIDRanges::parseSet(values[i + 1].raw());
                if (!set) {
                    // This throws after the command has completed, outside run(), so it does not
                    // mark the client dead.
                    throw MailError::protocolError("The server's search answer is unreadable.");
                }
                uids.add(*set);
                break;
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
    return fetchSet(uidSet(uids), items);
}

std::vector<IMAPFetch> IMAPClient::fetchSet(const std::string& set, const std::string& items) {
    std::vector<IMAPFetch> fetched;
    for (const auto& response :
         commandKeeping({"FETCH"}, {IMAPArg::text("UID FETCH " + set + " (UID " + items + ")")})) {
        // "* 12 FETCH (...)" puts the sequence number at values[0], FETCH at [1] and the item list
        // at [2].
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
    // "+FLAGS.SILENT (\Seen)" adds and "-FLAGS.SILENT (\Seen)" removes. SILENT asks the server not
    // to echo the new flags, and any FETCH it still sends is dropped.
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
    // A refused COPY throws here, so the originals are never marked \Deleted unless the copy
    // succeeded.
    commandKeeping({}, {IMAPArg::text("UID COPY " + uidSet(uids) + " "), IMAPArg::quoted(mailbox)});
    expunge(uids);
}

void IMAPClient::expunge(const std::vector<std::int64_t>& uids) {
    if (uids.empty()) {
        return;
    }
    // The messages are marked \Deleted first; both expunge forms remove only marked messages.
    store(uids, "\\Deleted", true);
    if (hasCapability("UIDPLUS")) {
        commandKeeping({}, {IMAPArg::text("UID EXPUNGE " + uidSet(uids))});
    } else {
        commandKeeping({}, {IMAPArg::text("EXPUNGE")});
    }
}

void IMAPClient::append(const std::string& mailbox, const std::string& flags,
                        const std::string& message) {
    // The message goes as a literal, so its CR LF line ends travel inside the command. The flags
    // are wrapped in parentheses, for example "(\Seen) ".
    commandKeeping({}, {IMAPArg::text("APPEND "), IMAPArg::quoted(mailbox),
                        IMAPArg::text(" (" + flags + ") "), IMAPArg::literal(message)});
}

void IMAPClient::create(const std::string& mailbox) {
    commandKeeping({}, {IMAPArg::text("CREATE "), IMAPArg::quoted(mailbox)});
}

void IMAPClient::rename(const std::string& from, const std::string& to) {
    // The selection is cleared before sending, whether or not the rename succeeds, so the next
    // select() of either name sends SELECT.
    if (selected_ == from) {
        selected_.reset();
        selection_ = 0;
    }
    commandKeeping({}, {IMAPArg::text("RENAME "), IMAPArg::quoted(from), IMAPArg::text(" "),
                        IMAPArg::quoted(to)});
}

void IMAPClient::remove(const std::string& mailbox) {
    if (selected_ == mailbox) {
        selected_.reset();
        selection_ = 0;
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
        // The counts are the last value of "* STATUS name (MESSAGES 12 UNSEEN 3)", whatever form
        // the name took.
        const auto& counts = response.values.back();
        if (!counts.isList() || counts.items().size() < 2) {
            continue;
        }
        const auto& items = counts.items();
        // The counts are read in name/value pairs: (MESSAGES 12 UNSEEN 3) gives messages 12 and
        // unseen 3. A missing count, or one that is not a number, stays 0.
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
