// Sending over SMTP with a read copy filed in Sent, and drafts.
#include "imapprovider/IMAPProvider.hpp"
#include "mime/MessageComposer.hpp"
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
    // One message: the copy filed in Sent is the one that went out (same
    // Message-ID and Date, so replies thread with it), plus its Bcc field.
    const std::string filed = MessageComposer::build(message, Date::now());
    const std::string bytes = MessageComposer::withoutBcc(filed);
    std::vector<std::string> recipients;
    for (const auto* list : {&message.to, &message.cc, &message.bcc}) {
        for (const auto& address : *list) {
            recipients.push_back(address.address);
        }
    }
    SMTPClient::send(settings_, auth_, factory_, message.from.address, recipients, bytes);

    if (!filesSentMail(settings_.smtpHost)) {
        try {
            withClient([&](IMAPClient& client) {
                const auto sent = resolveMailbox(Mailbox::sent, client, false);
                if (!sent) {
                    return;
                }
                unrepeatable(client, [&] { client.append(*sent, "\\Seen", filed); });
            });
        } catch (const std::exception&) {
            // The message has gone; a missing copy is not worth failing for.
        }
    }
    if (replacingDraft) {
        try {
            expunge(*replacingDraft);
        } catch (const std::exception&) {
            // An old draft left behind is harmless.
        }
    }
    clearListings();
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
