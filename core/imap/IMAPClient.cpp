/*
 * Runs tagged IMAP commands over one transport and gathers their answers. exchange writes a
 * command, pausing at each literal for the server's go-ahead. It then reads responses, each
 * rebuilt by readCommandBytes with its literal bytes spliced in, until the completion that carries
 * its tag. collect files untagged responses under memory limits, after noteExpunges has updated
 * the mailbox count, the vanished UIDs and the command's ExpungeTracker. run then drops FETCH
 * answers whose message a later EXPUNGE removed, and any exception closes the client.
 */
#include "imap/IMAPClient.hpp"

#include "imap/IMAPLimits.hpp"
#include "imap/IMAPRefusal.hpp"
#include "model/MailError.hpp"
#include "util/Graphemes.hpp"

#include <algorithm>
#include <utility>

namespace qp {

namespace {

MailError closedError() {
    return MailError::protocolError("The server closed the connection.");
}

// The name is the first token, or the second when the first is all digits: "* 12 FETCH (...)"
// gives FETCH and "* CAPABILITY ..." gives CAPABILITY. It must equal an entry of wanted exactly.
bool isWanted(const IMAPResponse& response, const IMAPClient::Wanted& wanted) {
    std::string name = response.upperText(0);
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
        name = response.upperText(1);
    }
    return std::find(wanted.begin(), wanted.end(), name) != wanted.end();
}

} // namespace

// Secrets are redacted within the first IMAPLimits::errorTextBytes bytes. The text is then cut to
// the length text::prefixOfCharacters gives for IMAPLimits::errorTextCharacters characters.
MailError imapRefusal(std::string_view serverText, const RequestSecrets& secrets) {
    const std::string text = secrets.redactPrefix(serverText, IMAPLimits::errorTextBytes);
    return MailError::protocolError(
        text.substr(0, text::prefixOfCharacters(text, IMAPLimits::errorTextCharacters)));
}

IMAPClient::IMAPClient(std::shared_ptr<MailTransport> transport) : reader_(std::move(transport)) {}

bool IMAPClient::hasCapability(std::string_view name) const {
    return capabilities_.find(std::string(name)) != capabilities_.end();
}

// With usable_ cleared, every later run throws before it writes anything.
void IMAPClient::markDead() noexcept {
    usable_ = false;
    reader_.transport().close();
}

void IMAPClient::close() noexcept {
    markDead();
}

// Reads a literal announcement at the end of a line, "{42}" or "{42+}", and gives 42. A line that
// does not end in "}", has empty braces, has a non-digit, or has more than
// IMAPLimits::maxLiteralDigits digits gives nothing, so that line ends the response.
std::optional<std::size_t> IMAPClient::literalLength(std::string_view line) {
    if (line.empty() || line.back() != '}') {
        return std::nullopt;
    }
    const auto open = line.rfind('{');
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view digits = line.substr(open + 1, line.size() - open - 2);
    if (!digits.empty() && digits.back() == '+') {
        digits.remove_suffix(1);
    }
    if (digits.empty() || digits.size() > IMAPLimits::maxLiteralDigits) {
        return std::nullopt;
    }
    std::size_t length = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        length = length * 10 + static_cast<std::size_t>(digit - '0');
    }
    return length;
}

// The count starts fresh, so this response alone is held to IMAPLimits::maxCommandBytes.
IMAPResponse IMAPClient::readResponse() {
    std::size_t received = 0;
    return readCommandResponse(received);
}

IMAPResponse IMAPClient::readCommandResponse(std::size_t& received) {
    return IMAPResponse::parse(readCommandBytes(received));
}

// Gathers one response: each line gets its CRLF back, and a line that announces a literal is
// followed by exactly that many bytes. `received` totals all bytes read for the current command,
// so maxCommandBytes caps the whole command while maxResponseBytes caps one response.
std::string IMAPClient::readCommandBytes(std::size_t& received) {
    std::string bytes;
    for (;;) {
        std::string line = reader_.readLine();
        const auto literal = literalLength(line);
        bytes += line;
        bytes += "\r\n";
        if (!literal) {
            if (received + bytes.size() > IMAPLimits::maxCommandBytes) {
                throw MailError::protocolError("Server response too large.");
            }
            received += bytes.size();
            return bytes;
        }
        // Refused before its bytes are read: the size is known up front.
        if (*literal > IMAPLimits::maxResponseBytes ||
            bytes.size() + *literal > IMAPLimits::maxResponseBytes ||
            received + bytes.size() + *literal > IMAPLimits::maxCommandBytes) {
            throw MailError::protocolError("Server response too large.");
        }
        bytes += reader_.readBytes(*literal);
    }
}

// Returns true only for this command's tagged completion. Untagged responses reach noteExpunges
// before the wanted filter, so discarded ones still move exists_ and the tracker.
bool IMAPClient::collect(IMAPResponse&& response, const std::string& tag, Completion& completion,
                         const Wanted* wanted, std::size_t received) {
    if (response.kind == IMAPResponse::Kind::untagged) {
        if (response.status() == "BYE") {
            throw closedError();
        }
        noteExpunges(response, completion);
        if (wanted && !isWanted(response, *wanted)) {
            return false;
        }
        // Checked before the response is stored: while the list grows, its
        // old and new buffers are both held.
        auto& untagged = completion.untagged;
        // The list is charged at its capacity, plus the doubled buffer when this push must grow
        // it: a full list of capacity 4 counts 4 + 8 slots.
        std::size_t listBytes = untagged.capacity() * sizeof(IMAPResponse);
        if (untagged.size() == untagged.capacity()) {
            listBytes += std::max<std::size_t>(1, 2 * untagged.capacity()) * sizeof(IMAPResponse);
        }
        // The response's own struct is already charged as a list slot, so only the rest of its
        // kept bytes counts here.
        const std::size_t heapBytes = response.keptBytes() - sizeof(IMAPResponse);
        // Kept bytes may only grow with bytes received: received times
        // IMAPLimits::keptBytesPerWireByte, plus a fixed allowance.
        if (completion.keptBytes + heapBytes + listBytes >
            received * IMAPLimits::keptBytesPerWireByte + IMAPLimits::keptBytesAllowance) {
            throw MailError::protocolError("Server response too large.");
        }
        completion.keptBytes += heapBytes;
        if (response.values.size() >= 3 && response.upperText(1) == "FETCH") {
            // The index is the position the response is about to take in untagged. A missing
            // sequence becomes 0, which answered ignores unless the tracker is flooded.
            completion.expunges.answered(untagged.size(), response.values[0].integer().value_or(0));
        }
        untagged.push_back(std::move(response));
        return false;
    }
    if (response.kind == IMAPResponse::Kind::tagged && response.tag == tag) {
        noteExpunges(response, completion);
        completion.tagged = std::move(response);
        return true;
    }
    // A late completion of an earlier command.
    return false;
}

void IMAPClient::noteExpunges(const IMAPResponse& response, Completion& completion) {
    const auto& values = response.values;
    if (values.size() < 2) {
        return;
    }
    const std::string status = response.status();
    if (status == "OK" || status == "NO" || status == "BAD") {
        // RFC 5530: another client expunged messages this answer touched.
        if (imapUpper(values[1].text().value_or("")).starts_with("[EXPUNGEISSUED")) {
            expungeIssued_ = true;
            ++expungeEvents_;
        }
        return;
    }
    if (status == "VANISHED") {
        // RFC 7162: "VANISHED (EARLIER) set" reports what left before the
        // count the client holds; a plain one also lowers that count.
        const bool earlier = values[1].isList();
        // The UID set is the last value, after "(EARLIER)" when that is present; a set that cannot
        // be parsed changes nothing.
        if (const auto set = UIDRanges::parseSet(values.back().raw())) {
            vanished_.add(*set);
            if (!earlier && exists_) {
                *exists_ = std::max<std::int64_t>(0, *exists_ - set->size());
            }
            ++expungeEvents_;
        }
        return;
    }
    // The selected mailbox's count moves with what any command is told.
    const std::string kind = response.upperText(1);
    // EXISTS only replaces a count already held; when no count is held, it sets none.
    if (values.size() == 2 && kind == "EXISTS" && exists_) {
        exists_ = values[0].integer().value_or(*exists_);
    } else if (values.size() == 2 && kind == "EXPUNGE") {
        if (exists_ && *exists_ > 0) {
            --*exists_;
        }
        ++expungeEvents_;
        // The tracker is told even when no count is held, so earlier FETCH answers for that
        // message can still be dropped.
        completion.expunges.expunged(values[0].integer().value_or(0));
    }
}

// Walks the gone indexes from highest to lowest, so each erase leaves the lower indexes still to
// be erased in place. The UID of each removed FETCH goes to vanished_.
void IMAPClient::dropExpungedAnswers(Completion& completion) {
    const auto& gone = completion.expunges.goneAnswers();
    if (gone.empty()) {
        return;
    }
    auto& untagged = completion.untagged;
    for (auto index = gone.rbegin(); index != gone.rend(); ++index) {
        if (*index >= untagged.size()) {
            continue;
        }
        const auto& values = untagged[*index].values;
        if (values.size() >= 3 && values[2].isList()) {
            if (const auto uid = IMAPFetch::from(values[2].items()).uid) {
                vanished_.add(*uid);
            }
        }
        untagged.erase(untagged.begin() + static_cast<std::ptrdiff_t>(*index));
    }
}

// Hands over the UIDs gathered since the last call and leaves an empty set.
UIDRanges IMAPClient::takeVanished() {
    return std::exchange(vanished_, UIDRanges{});
}

IMAPClient::Completion IMAPClient::exchange(const std::vector<IMAPArg>& arguments,
                                            const std::optional<std::string>& continuation,
                                            const Wanted* wanted) {
    const std::string tag = "Q" + std::to_string(++tagCounter_);
    reader_.transport().beginCommand();
    Completion completion;
    std::size_t received = 0;
    std::string buffer = tag + " ";
    for (const auto& argument : arguments) {
        if (argument.kind == IMAPArg::Kind::text) {
            buffer += argument.bytes;
            continue;
        }
        // The text so far is sent with the literal's length, and the command then waits for the
        // server's go-ahead.
        buffer += "{" + std::to_string(argument.bytes.size()) + "}\r\n";
        reader_.transport().write(buffer);
        buffer.clear();
        // Untagged data may come before the go-ahead; only this command's own
        // completion ends the wait (the literal is then never sent).
        for (;;) {
            std::string bytes = readCommandBytes(received);
            IMAPResponse response = IMAPResponse::parse(bytes);
            if (response.kind == IMAPResponse::Kind::continuation) {
                break;
            }
            if (collect(std::move(response), tag, completion, wanted, received)) {
                keepRefusalText(completion, bytes);
                if (completion.ok()) {
                    // Success for a command the server never received whole.
                    throw MailError::protocolError(
                        "The server answered before the command was complete.");
                }
                return completion;
            }
        }
        buffer += argument.bytes;
    }
    buffer += "\r\n";
    ++commandsWritten_;
    reader_.transport().write(buffer);

    bool continuationSent = false;
    for (;;) {
        std::string bytes = readCommandBytes(received);
        IMAPResponse response = IMAPResponse::parse(bytes);
        if (response.kind == IMAPResponse::Kind::continuation) {
            // The first go-ahead after the command is answered with `continuation`, once; any
            // further one gets an empty line.
            if (continuation && !continuationSent) {
                reader_.transport().write(*continuation);
                continuationSent = true;
            } else {
                reader_.transport().write("\r\n");
            }
            continue;
        }
        if (collect(std::move(response), tag, completion, wanted, received)) {
            keepRefusalText(completion, bytes);
            return completion;
        }
    }
}

void IMAPClient::keepRefusalText(Completion& completion, std::string_view bytes) {
    // Only a refusal is quoted; a success costs no copy of its line.
    if (!completion.ok()) {
        completion.text = IMAPResponse::statusText(bytes);
    }
}

IMAPClient::Completion IMAPClient::run(const std::vector<IMAPArg>& arguments,
                                       const std::optional<std::string>& continuation,
                                       const Wanted* wanted) {
    if (!usable_) {
        throw closedError();
    }
    // expungeIssued_ is reset so that it reflects only this command's answer.
    expungeIssued_ = false;
    try {
        Completion completion = exchange(arguments, continuation, wanted);
        dropExpungedAnswers(completion);
        return completion;
    } catch (...) {
        // Any exception from the exchange, such as a size limit or BYE, closes the client, since
        // its stream may have stopped mid-response. Refusals are returned rather than thrown, so
        // they leave the client open.
        markDead();
        throw;
    }
}

std::vector<IMAPResponse> IMAPClient::command(const std::vector<IMAPArg>& arguments,
                                              const std::optional<std::string>& continuation) {
    Completion completion = run(arguments, continuation);
    if (!completion.ok()) {
        throw imapRefusal(completion.text, secrets_);
    }
    return std::move(completion.untagged);
}

// Works like command, but keeps only the untagged responses named in wanted; the others still
// update the count and the expunge tracking.
std::vector<IMAPResponse>
IMAPClient::commandKeeping(Wanted wanted, const std::vector<IMAPArg>& arguments,
                           const std::optional<std::string>& continuation) {
    Completion completion = run(arguments, continuation, &wanted);
    if (!completion.ok()) {
        throw imapRefusal(completion.text, secrets_);
    }
    return std::move(completion.untagged);
}

// The UIDs are sorted, duplicates are removed and runs become ranges: {5, 3, 4, 9, 3} gives
// "3:5,9", and no UIDs give an empty string.
std::string IMAPClient::uidSet(std::vector<std::int64_t> uids) {
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    std::string set;
    for (std::size_t i = 0; i < uids.size();) {
        std::size_t j = i;
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) {
            ++j;
        }
        if (!set.empty()) {
            set += ',';
        }
        set += std::to_string(uids[i]);
        if (j > i) {
            set += ':' + std::to_string(uids[j]);
        }
        i = j + 1;
    }
    return set;
}

} // namespace qp
