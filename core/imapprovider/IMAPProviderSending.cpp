// Sending over SMTP with a read copy filed in Sent, and drafts.
#include "imapprovider/IMAPProvider.hpp"
#include "mime/MessageComposer.hpp"
#include "model/MailError.hpp"
#include "smtp/SMTPClient.hpp"
#include "util/UnicodeText.hpp"

#include <array>

namespace qp {

namespace {

// Services whose submission servers file sent mail themselves.
constexpr std::array<std::string_view, 4> selfFilingDomains = {"gmail.com", "googlemail.com",
                                                               "outlook.com", "office365.com"};

} // namespace

bool IMAPProvider::filesSentMail(std::string_view smtpHost) {
    const std::string host = text::asciiLowercased(smtpHost);
    for (const std::string_view domain : selfFilingDomains) {
        // Only at a label boundary: mail.notgmail.com is someone else's.
        if (host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                               host[host.size() - domain.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

void IMAPProvider::send(const OutgoingMessage& message,
                        const std::optional<std::string>& replacingDraft) {
    submit(message, replacingDraft)();
}

std::function<void()> IMAPProvider::submit(const OutgoingMessage& message,
                                           const std::optional<std::string>& replacingDraft) {
    // One message: the copy filed in Sent is the one that went out (same
    // Message-ID and Date, so replies thread with it), plus its Bcc field.
    std::string filed = MessageComposer::build(message, Date::now());
    const std::string bytes = MessageComposer::withoutBcc(filed);
    std::vector<std::string> recipients;
    for (const auto* list : {&message.to, &message.cc, &message.bcc}) {
        for (const auto& address : *list) {
            recipients.push_back(address.address);
        }
    }
    SMTPClient::send(settings_, auth_, factory_, message.from.address, recipients, bytes);

    // Kept before anything else can fail: from here the copy is on its way
    // to Sent, now or whenever the server answers again.
    if (!filesSentMail(settings_.smtpHost)) {
        sentCopies_.add(message.subject, std::move(filed));
    }
    return [this, replacingDraft] {
        fileSent(replacingDraft);
    };
}

void IMAPProvider::fileSent(const std::optional<std::string>& replacingDraft) noexcept {
    if (!sentCopies_.due().empty()) {
        try {
            // Every turn on the connection files the waiting copies first.
            withClient([](IMAPClient&) {});
        } catch (...) {
            // Out of reach, or the turn failed: the copies wait, and the user
            // hears of it through takeNotices.
            sentCopies_.unreachable();
        }
    }
    if (replacingDraft) {
        try {
            expunge(*replacingDraft);
        } catch (...) {
            // An old draft left behind is harmless.
        }
    }
    clearListings();
}

void IMAPProvider::fileSentCopies(IMAPClient& client) {
    const auto due = sentCopies_.due();
    if (due.empty()) {
        return;
    }
    std::optional<std::string> sent;
    try {
        sent = resolveMailbox(Mailbox::sent, client, false);
    } catch (...) {
        if (client.isUsable()) {
            // The LIST was refused: the copies wait for the next turn.
            return;
        }
        sentCopies_.unreachable();
        throw;
    }
    const auto lost = [&](const std::string& id, bool appending) {
        sentCopies_.unreachable();
        if (appending) {
            sentCopies_.appendLost(id);
        }
    };
    for (const auto& listed : due) {
        // Another provider of the account may have filed it meanwhile, or be
        // filing it now: it answers for the copy.
        const auto claim = sentCopies_.claim(listed.id);
        if (!claim) {
            continue;
        }
        const SentCopies::Copy& copy = claim.copy();
        bool appending = false;
        if (!sent) {
            // A server without a Sent mailbox gets no copy, as at send time.
            sentCopies_.filed(copy.id);
            continue;
        }
        try {
            if (copy.attempted && !copy.messageID.empty()) {
                // An earlier APPEND may have reached the server before the
                // connection went: never file a copy twice. A refused look
                // leaves the copy waiting.
                try {
                    client.select(*sent);
                    const auto found = client.search(
                        {IMAPArg::text("HEADER Message-ID "), IMAPArg::quoted(copy.messageID)});
                    if (!found.empty()) {
                        sentCopies_.filed(copy.id);
                        continue;
                    }
                } catch (const MailError&) {
                    if (!client.isUsable()) {
                        throw;
                    }
                    continue;
                }
            }
            const auto read = sentCopies_.bytes(copy.id);
            if (read.result == SentCopies::ReadResult::foreign) {
                // Sealed under another key (or damaged): it never opens.
                sentCopies_.lost(copy.id);
                continue;
            }
            if (read.result != SentCopies::ReadResult::present) {
                // Its file did not read now (no descriptor free, a read
                // error): the only copy waits for the next turn.
                continue;
            }
            sentCopies_.attempting(copy.id);
            appending = true;
            unrepeatable(client, [&] { client.append(*sent, "\\Seen", read.bytes); });
            sentCopies_.filed(copy.id);
        } catch (const MailError& refusal) {
            if (!client.isUsable()) {
                lost(copy.id, appending);
                throw;
            }
            sentCopies_.refused(copy.id, refusal.detail());
        } catch (...) {
            lost(copy.id, appending);
            throw;
        }
    }
}

std::vector<std::string> IMAPProvider::takeNotices() {
    return sentCopies_.takeNotices(account_.email);
}

void IMAPProvider::saveDraft(const OutgoingMessage& message,
                             const std::optional<std::string>& replacing) {
    withClient([&](IMAPClient& client) {
        const std::string drafts = requireMailbox(Mailbox::drafts, client, true);
        const std::string bytes = MessageComposer::build(message, Date::now());
        unrepeatable(client, [&] { client.append(drafts, "\\Draft \\Seen", bytes); });
    });
    // Only once the new draft is stored: a failure leaves two, never none.
    if (replacing) {
        try {
            expunge(*replacing);
        } catch (const std::exception&) {
        }
    }
    clearListings();
}

} // namespace qp
