// What a listing searches for and how a fetched message becomes a summary.
#include "imap/IMAPValue.hpp"
#include "imapprovider/IMAPProvider.hpp"
#include "mime/AddressParser.hpp"
#include "mime/MIMEParser.hpp"
#include "mime/MailDate.hpp"
#include "util/UnicodeText.hpp"

#include <tuple>

namespace qp {

// Builds the UID SEARCH arguments for a listing. The starred mailbox adds FLAGGED, and a query
// starting with "from:" in any case searches the sender. For example, "From: Ann" gives FROM
// "Ann", while any other query gives TEXT with the whole trimmed query.
std::vector<IMAPArg> IMAPProvider::searchCriteria(const MailboxRef& ref,
                                                  const std::optional<std::string>& query) {
    std::vector<IMAPArg> criteria;
    if (ref.systemMailbox() == Mailbox::starred) {
        criteria.push_back(IMAPArg::text("FLAGGED "));
    }
    const std::string trimmed = text::trimSpacesAndTabs(query.value_or(""));
    if (!trimmed.empty()) {
        // substr copes with queries shorter than five characters. A bare "from:" searches FROM
        // with an empty string.
        if (text::asciiLowercased(trimmed.substr(0, 5)) == "from:") {
            criteria.push_back(IMAPArg::text("FROM "));
            criteria.push_back(IMAPArg::quoted(text::trimSpacesAndTabs(trimmed.substr(5))));
        } else {
            criteria.push_back(IMAPArg::text("TEXT "));
            criteria.push_back(IMAPArg::quoted(trimmed));
        }
    }
    // With no criterion at all, the server is asked for ALL.
    if (criteria.empty()) {
        criteria.push_back(IMAPArg::text("ALL"));
    }
    if (IMAPArg& last = criteria.back();
        last.kind == IMAPArg::Kind::text && last.bytes.ends_with(' ')) {
        last.bytes.pop_back();
    }
    for (const auto& argument : criteria) {
        if (argument.kind == IMAPArg::Kind::literal) {
            // This prepends CHARSET when any argument is a literal. The insert invalidates the
            // loop's iterators, so the loop must stop right after it.
            criteria.insert(criteria.begin(), IMAPArg::text("CHARSET UTF-8 "));
            break;
        }
    }
    return criteria;
}

// Returns {seen, flagged}, matching each flag's name without regard to case.
std::pair<bool, bool> IMAPProvider::seenAndFlagged(const IMAPFetch& fetch) {
    std::pair<bool, bool> state;
    for (const auto& flag : fetch.flags) {
        const std::string lower = text::asciiLowercased(flag);
        state.first = state.first || lower == "\\seen";
        state.second = state.second || lower == "\\flagged";
    }
    return state;
}

MessageSummary IMAPProvider::summary(const UUID& accountID, std::int64_t uid,
                                     const std::string& mailbox, const std::string& path,
                                     const IMAPFetch& fetch) {
    // The empty line keeps the header block whole when the server's section
    // lacks it.
    const std::string headerBytes = fetch.body().value_or("") + "\r\n";
    const MIMEHeaders headers = MIMEParser::splitHeaders(headerBytes).headers;

    MessageSummary summary;
    summary.id = messageID(uid, mailbox);
    summary.accountID = accountID;
    std::optional<Date> date;
    // The date comes from the Date header first, then the server's INTERNALDATE, and only then the
    // current time.
    if (const auto header = headers["Date"]) {
        date = MailDate::parse(*header);
    }
    if (!date && fetch.internalDate) {
        date = internalDate(*fetch.internalDate);
    }
    summary.date = date.value_or(Date::now());
    std::tie(summary.isRead, summary.isStarred) = seenAndFlagged(fetch);
    // Only a top-level multipart/mixed type counts as having attachments.
    summary.hasAttachments =
        text::asciiLowercased(headers["Content-Type"].value_or("")).starts_with("multipart/mixed");
    // Addresses are split before their names are decoded, so an encoded word
    // cannot smuggle in an address of its own.
    if (const auto from = headers["From"]) {
        auto addresses = AddressParser::parseHeader(*from);
        // Of several From addresses, only the first is kept.
        if (!addresses.empty()) {
            summary.from = std::move(addresses.front());
        }
    }
    if (const auto to = headers["To"]) {
        summary.to = AddressParser::parseHeader(*to);
    }
    summary.subject = headers.decoded("Subject").value_or("");
    // Without an RFC822.SIZE item, or with a non-integer one, the size is left at its default or
    // set to 0.
    if (const auto size = fetch.items.find("RFC822.SIZE"); size != fetch.items.end()) {
        summary.size = size->second.integer().value_or(0);
    }
    summary.mailbox = path;
    summary.limitFields();
    return summary;
}

std::optional<Date> IMAPProvider::internalDate(std::string_view input) {
    return MailDate::parseInternalDate(input);
}

} // namespace qp
