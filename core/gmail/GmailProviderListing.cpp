// Pages of a mailbox or search: ids from the listing cache, summaries from the
// sync state or fetched as metadata, label names, hasMore and total.
#include "gmail/ForEachConcurrently.hpp"
#include "gmail/GmailJSON.hpp"
#include "gmail/GmailPath.hpp"
#include "gmail/GmailProvider.hpp"
#include "model/MailError.hpp"
#include "util/Json.hpp"

#include <algorithm>
#include <limits>

namespace qp {

namespace {

// Empty pieces are dropped, so "a,,b" gives "a" and "b", and an empty mailbox gives none.
std::vector<std::string> splitMailbox(const std::string& mailbox) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= mailbox.size()) {
        const auto end = std::min(mailbox.find(',', start), mailbox.size());
        if (end > start) {
            pieces.push_back(mailbox.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// offset + limit + 1 without overflow.
std::size_t wantedFor(std::int64_t offset, std::int64_t limit) {
    // Expects non-negative offset and limit, which listMessages ensures. The extra item tells
    // whether a further page exists. For example, offset 100 and limit 50 asks for 151 ids; a sum
    // past the int64 range asks for every id.
    const auto max = std::numeric_limits<std::int64_t>::max();
    if (offset > max - limit - 1) {
        return std::numeric_limits<std::size_t>::max();
    }
    return static_cast<std::size_t>(offset + limit + 1);
}

} // namespace

GmailProvider::ListQuery GmailProvider::query(const MailboxRef& in,
                                              const std::optional<std::string>& search) {
    ListQuery q;
    q.search = search.value_or("");
    // Search text is part of the key, so each search keeps its own cached id list apart from the
    // plain mailbox.
    q.key = in.key() + "|" + q.search;
    bool spamTrash = false;
    if (const MailLabel* label = in.labelValue()) {
        q.labelIDs = {label->id};
    } else {
        // A ref that is not a label is assumed to name a system mailbox.
        switch (*in.systemMailbox()) {
        case Mailbox::inbox:
            q.labelIDs = {"INBOX"};
            break;
        case Mailbox::starred:
            q.labelIDs = {"STARRED"};
            break;
        case Mailbox::sent:
            q.labelIDs = {"SENT"};
            break;
        case Mailbox::drafts:
            q.labelIDs = {"DRAFT"};
            break;
        case Mailbox::archive:
            // No label filter: the listing covers every message outside Spam and Trash.
            break;
        case Mailbox::spam:
            q.labelIDs = {"SPAM"};
            spamTrash = true;
            break;
        case Mailbox::trash:
            q.labelIDs = {"TRASH"};
            spamTrash = true;
            break;
        }
    }
    for (const auto& id : q.labelIDs) {
        q.items.push_back({"labelIds", id});
    }
    if (!q.search.empty()) {
        q.items.push_back({"q", q.search});
    }
    if (spamTrash) {
        q.items.push_back({"includeSpamTrash", "true"});
    }
    return q;
}

ListingCache<std::string>::Entry GmailProvider::messageIDs(const MailboxRef& in,
                                                           const std::optional<std::string>& search,
                                                           std::size_t wanted) {
    const ListQuery q = query(in, search);
    // The cache calls this for each further page it needs, passing the last page's token. It stops
    // once it holds wanted ids or the token runs out.
    return index_->items(q.key, wanted, [&](const std::optional<std::string>& continuation) {
        AuthorizedAPI::Call call("messages", "GET", q.items);
        call.query.push_back({"maxResults", std::to_string(Limits::listPageSize)});
        // Only ids, the page token and the size estimate are asked for; summaries come from the
        // sync state or from metadata requests.
        call.query.push_back({"fields", "messages/id,nextPageToken,resultSizeEstimate"});
        if (continuation) {
            call.query.push_back({"pageToken", *continuation});
        }
        Json answer = gmailjson::readObject(api_.request(call),
                                            {"messages.id", "nextPageToken", "resultSizeEstimate"});
        ListingCache<std::string>::Page page;
        for (Json* message : gmailjson::objects(answer, "messages")) {
            if (auto id = gmailjson::take(*message, "id")) {
                page.items.push_back(std::move(*id));
            }
        }
        page.next = gmailjson::text(answer, "nextPageToken");
        page.estimate = gmailjson::integer(answer, "resultSizeEstimate");
        return page;
    });
}

MessagePage GmailProvider::listMessages(const MailboxRef& in,
                                        const std::optional<std::string>& search,
                                        std::int64_t offset, std::int64_t limit, bool refresh) {
    // Negative arguments read as 0, which also keeps wantedFor's arithmetic in range.
    offset = std::max<std::int64_t>(offset, 0);
    limit = std::max<std::int64_t>(limit, 0);
    const ListQuery q = query(in, search);
    state_->load();
    // A changed history drops every cached listing, so the ids are read again below.
    if (refresh && syncHistory()) {
        index_->reset();
    }
    const auto entry = messageIDs(in, search, wantedFor(offset, limit));

    std::vector<std::string> pageIDs;
    const auto count = static_cast<std::int64_t>(entry.items.size());
    // Takes ids offset to offset+limit-1 that exist: with offset 40, limit 20 and 50 ids, ids 40
    // to 49.
    for (std::int64_t i = offset; i < count && i - offset < limit; ++i) {
        pageIDs.push_back(entry.items[static_cast<std::size_t>(i)]);
    }
    auto known = state_->summaries(pageIDs);
    std::vector<std::string> missing;
    for (const auto& id : pageIDs) {
        if (!known.contains(id)) {
            missing.push_back(id);
        }
    }
    const AuthorizedAPI& api = api_;
    const UUID accountID = account_.id;
    const Clock clock = now_;
    // At most metadataWidth answers are read at once, each dropped once its
    // summary is made.
    auto fetched = forEachConcurrently(missing, Limits::metadataWidth, [&](const std::string& id) {
        return fetchMetadata(id, api, accountID, clock);
    });
    // New summaries are stored and saved before the page is built, so the next page reuses them.
    state_->store(fetched);
    state_->save();
    for (auto& summary : fetched) {
        std::string id = summary.id;
        known.insert_or_assign(std::move(id), std::move(summary));
    }

    MessagePage page;
    // The page keeps the listing's order; an id with no summary is left out.
    for (const auto& id : pageIDs) {
        if (const auto it = known.find(id); it != known.end()) {
            page.messages.push_back(it->second);
        }
    }
    showLabelNames(page.messages);

    // An exhausted listing gives an exact total. A search uses the server's estimate. A mailbox
    // otherwise asks for the label or profile counter.
    if (entry.exhausted) {
        page.total = count;
    } else if (!q.search.empty()) {
        page.total = entry.estimate;
    } else {
        page.total = listingTotal(q);
    }
    // With offset 0, limit 50 and 51 ids known, this is true; the extra id from wantedFor is what
    // reveals it.
    page.hasMore = offset < count - limit || !entry.exhausted; // offset + limit < count
    return page;
}

std::optional<std::int64_t> GmailProvider::listingTotal(const ListQuery& q) {
    // Best effort: a page is worth showing without its total.
    try {
        // Only the first label id is asked about. The archive query has none and falls back to the
        // whole account's profile total.
        if (!q.labelIDs.empty()) {
            const Json label = gmailjson::readObject(
                api_.request(AuthorizedAPI::Call("labels/" + gmailpath::segment(q.labelIDs.front()),
                                                 "GET", {{"fields", "messagesTotal"}})),
                {"messagesTotal"});
            return gmailjson::integer(label, "messagesTotal");
        }
        const Json profile =
            gmailjson::readObject(api_.request(AuthorizedAPI::Call("profile")), {"messagesTotal"});
        return gmailjson::integer(profile, "messagesTotal");
    } catch (const MailError& error) {
        // Cancellation still propagates; every other failure only loses the total.
        if (error.kind() == MailError::Kind::cancelled) {
            throw;
        }
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void GmailProvider::showLabelNames(std::vector<MessageSummary>& summaries) {
    // Takes a copy of the map, so a concurrent replace does not change it while this runs.
    auto names = labelNames_->names();
    bool unknown = false;
    for (const auto& summary : summaries) {
        for (const auto& piece : splitMailbox(summary.mailbox)) {
            if (piece.starts_with("Label_") && !names.contains(piece)) {
                unknown = true;
            }
        }
    }
    // At most one label listing per page, made only when a user-label id has no known name.
    if (unknown) {
        try {
            listLabels();
            names = labelNames_->names();
        } catch (const MailError& error) {
            if (error.kind() == MailError::Kind::cancelled) {
                throw;
            }
        } catch (const std::exception&) {
            // The old names will do.
        }
    }
    for (auto& summary : summaries) {
        // Summaries with system mailbox names, or "All Mail", are left as they are.
        if (summary.mailbox.find("Label_") == std::string::npos) {
            continue;
        }
        std::string shown;
        for (const auto& piece : splitMailbox(summary.mailbox)) {
            if (!shown.empty()) {
                shown += ", ";
            }
            const auto it = names.find(piece);
            // An id still unknown after the refresh shows as "All Mail"; "Label_1,Label_2"
            // becomes, for example, "Work, Home".
            shown += it == names.end() ? "All Mail" : it->second;
        }
        summary.mailbox = std::move(shown);
    }
}

std::int64_t GmailProvider::lastPageOffset(const MailboxRef& in,
                                           const std::optional<std::string>& search,
                                           std::int64_t limit) {
    // Asking for every id makes the listing cache read all remaining pages before the count is
    // taken.
    const auto entry = messageIDs(in, search, std::numeric_limits<std::size_t>::max());
    return lastPageOffsetFor(static_cast<std::int64_t>(entry.items.size()), limit);
}

} // namespace qp
