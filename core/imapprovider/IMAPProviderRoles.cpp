// Which server mailbox plays Sent, Drafts, Archive, Junk and Trash, the
// account's other mailboxes as folders, and the names of new mailboxes.
#include "imap/IMAPResponse.hpp"
#include "imap/ModifiedUTF7.hpp"
#include "imapprovider/IMAPProvider.hpp"
#include "model/MailError.hpp"
#include "provider/Reachability.hpp"
#include "util/LocalizedOrder.hpp"
#include "util/UnicodeText.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace qp {

namespace {

struct Role {
    Mailbox mailbox;
    std::string_view attribute;
    std::vector<std::string_view> names; // in order of preference
};

const std::vector<Role>& roleTable() {
    static const std::vector<Role> table = {
        {Mailbox::sent, "\\sent", {"sent", "sent messages", "sent items", "sent mail"}},
        {Mailbox::drafts, "\\drafts", {"drafts", "draft"}},
        {Mailbox::archive, "\\archive", {"archive", "archives"}},
        {Mailbox::spam, "\\junk", {"junk", "spam", "junk e-mail", "junk email", "bulk mail"}},
        {Mailbox::trash, "\\trash", {"trash", "deleted messages", "deleted items", "bin"}},
    };
    return table;
}

// The folder roles the folder list leaves out, in this order.
constexpr std::array<Mailbox, 5> folderRoles = {Mailbox::sent, Mailbox::drafts, Mailbox::archive,
                                                Mailbox::spam, Mailbox::trash};

// One level of a name as shown: decoded, with what could pass for structure
// made visible. A "/" (the display's separator, as it decodes from "&AC8-" or
// stands in a name whose delimiter is another) becomes U+2215 DIVISION SLASH,
// and a control character (C0, DEL, C1) becomes U+FFFD, so that no name can
// pose as a folder under another or break the line it is shown on.
void appendShownLevel(std::string& out, std::string_view wire) {
    const std::string decoded = ModifiedUTF7::decode(wire);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto byte = static_cast<unsigned char>(decoded[i]);
        const bool c1 = byte == 0xC2 && i + 1 < decoded.size() &&
                        static_cast<unsigned char>(decoded[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(decoded[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            out += "\xEF\xBF\xBD";
            i += c1 ? 1 : 0;
        } else if (byte == '/') {
            out += "\xE2\x88\x95";
        } else {
            out += static_cast<char>(byte);
        }
    }
}

// The last level of a name, decoded and lower-cased: "INBOX.Sent Items" with
// "." is "sent items".
std::string leaf(const IMAPClient::ListedMailbox& mailbox) {
    const std::string name = text::lowercased(ModifiedUTF7::decode(mailbox.name));
    if (!mailbox.delimiter || mailbox.delimiter->empty()) {
        return name;
    }
    const std::string delimiter = text::lowercased(*mailbox.delimiter);
    const auto at = name.rfind(delimiter);
    return at == std::string::npos ? name : name.substr(at + delimiter.size());
}

} // namespace

std::optional<std::string> IMAPProvider::roleMailbox(Mailbox role,
                                                     const std::vector<ListedMailbox>& mailboxes) {
    if (role == Mailbox::inbox || role == Mailbox::starred) {
        return "INBOX";
    }
    const auto row = std::find_if(roleTable().begin(), roleTable().end(),
                                  [&](const Role& r) { return r.mailbox == role; });
    if (row == roleTable().end()) {
        return std::nullopt;
    }
    std::vector<const ListedMailbox*> candidates;
    for (const auto& mailbox : mailboxes) {
        if (mailbox.attributes.count("\\noselect") == 0) {
            candidates.push_back(&mailbox);
        }
    }
    for (const ListedMailbox* mailbox : candidates) {
        if (mailbox->attributes.count(std::string(row->attribute)) > 0) {
            return mailbox->name;
        }
    }
    for (const std::string_view name : row->names) {
        for (const ListedMailbox* mailbox : candidates) {
            if (leaf(*mailbox) == name) {
                return mailbox->name;
            }
        }
    }
    return std::nullopt;
}

std::string IMAPProvider::displayPath(const std::string& name,
                                      const std::optional<std::string>& delimiter) {
    if (imapUpper(name) == "INBOX") {
        return "Inbox";
    }
    // Levels are split on the wire form, as the server splits them: a
    // delimiter that only appears once decoded is part of a level's name.
    const std::string separator = delimiter.value_or("");
    std::string_view rest = name;
    if (!separator.empty() && text::equalsIgnoringAsciiCase(rest.substr(0, 5), "INBOX") &&
        rest.substr(5).starts_with(std::string_view(separator))) {
        rest.remove_prefix(5 + separator.size());
    }
    std::string path;
    path.reserve(rest.size());
    for (bool first = true;; first = false) {
        const std::size_t at = separator.empty() ? std::string_view::npos : rest.find(separator);
        if (!first) {
            path += '/';
        }
        appendShownLevel(path, rest.substr(0, at));
        if (at == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(at + separator.size());
    }
    return path;
}

const std::vector<IMAPProvider::ListedMailbox>& IMAPProvider::listed(IMAPClient& client) {
    if (mailboxes_) {
        return *mailboxes_;
    }
    if (!mailboxesSeeded_) {
        mailboxesSeeded_ = true;
        const std::lock_guard hold(stateLock_);
        if (storedMailboxes_) {
            mailboxes_ = *storedMailboxes_;
            mailboxesStale_ = true;
            return *mailboxes_;
        }
    }
    return listAfresh(client);
}

const std::vector<IMAPProvider::ListedMailbox>& IMAPProvider::listAfresh(IMAPClient& client) {
    mailboxesSeeded_ = true;
    mailboxes_ = client.list();
    mailboxesStale_ = false;
    rememberMailboxes(*mailboxes_);
    return *mailboxes_;
}

std::optional<std::string> IMAPProvider::resolveMailbox(Mailbox role, IMAPClient& client,
                                                        bool create) {
    if (role == Mailbox::inbox || role == Mailbox::starred) {
        return "INBOX";
    }
    // The stored list of an earlier run may name a mailbox gone since or
    // predate one: what is moved, written or counted goes by the server's.
    // Only a page's listing reads the stored one (uids() lists afresh when
    // its mailbox is refused).
    listed(client);
    if (mailboxesStale_) {
        listAfresh(client);
    }
    if (auto found = roleMailbox(role, *mailboxes_)) {
        return found;
    }
    if (!create) {
        return std::nullopt;
    }
    // Where the server keeps every mailbox under a prefix ("INBOX."), the new
    // one goes there too; a top-level name would be refused.
    const std::string name = mailboxName(mailbox::title(role, ProviderKind::imap), client);
    unrepeatable(client, [&] { client.create(name); });
    mailboxes_.reset();
    return name;
}

std::optional<std::string> IMAPProvider::serverMailbox(Mailbox role) {
    return withClient([&](IMAPClient& client) { return resolveMailbox(role, client, false); });
}

std::string IMAPProvider::requireMailbox(Mailbox role, IMAPClient& client, bool create) {
    if (auto name = resolveMailbox(role, client, create)) {
        return std::move(*name);
    }
    throw MailError::unsupported("This account has no " + mailbox::title(role, ProviderKind::imap) +
                                 " mailbox.");
}

std::vector<MailLabel> IMAPProvider::labelsFrom(const std::vector<ListedMailbox>& mailboxes) {
    std::set<std::string> skip = {"INBOX"};
    for (const Mailbox role : folderRoles) {
        if (auto name = roleMailbox(role, mailboxes)) {
            skip.insert(std::move(*name));
        }
    }
    std::vector<MailLabel> labels;
    for (const auto& mailbox : mailboxes) {
        if (mailbox.attributes.count("\\noselect") > 0 ||
            mailbox.attributes.count("\\nonexistent") > 0 || skip.count(mailbox.name) > 0 ||
            imapUpper(mailbox.name) == "INBOX") {
            continue;
        }
        labels.push_back(MailLabel{mailbox.name, displayPath(mailbox.name, mailbox.delimiter)});
    }
    const text::LocalizedOrder order;
    std::stable_sort(labels.begin(), labels.end(),
                     [&](const MailLabel& a, const MailLabel& b) { return order(a.path, b.path); });
    return labels;
}

std::vector<MailLabel> IMAPProvider::listLabels() {
    loadMailboxes();
    try {
        return withClient([&](IMAPClient& client) { return labelsFrom(listAfresh(client)); });
    } catch (...) {
        // Offline the folders are those of the last list; the failure itself
        // reaches the caller through the page it loads meanwhile.
        if (!serverUnreachable(std::current_exception())) {
            throw;
        }
        const std::lock_guard hold(stateLock_);
        if (!storedMailboxes_) {
            throw;
        }
        return labelsFrom(*storedMailboxes_);
    }
}

std::string IMAPProvider::mailboxName(const std::string& path, IMAPClient& client) {
    std::vector<std::string> pieces;
    for (std::size_t start = 0; start <= path.size();) {
        const auto end = std::min(path.find('/', start), path.size());
        std::string piece = text::trimSpacesAndTabs(path.substr(start, end - start));
        if (!piece.empty()) {
            pieces.push_back(std::move(piece));
        }
        start = end + 1;
    }
    if (pieces.empty()) {
        throw MailError::unsupported("Please enter a name.");
    }
    const auto& mailboxes = listed(client);
    std::string delimiter = client.delimiter();
    for (const auto& mailbox : mailboxes) {
        if (mailbox.delimiter && !mailbox.delimiter->empty()) {
            delimiter = *mailbox.delimiter;
            break;
        }
    }
    const std::string inboxPrefix = "INBOX" + imapUpper(delimiter);
    bool anyOther = false;
    bool allPrefixed = true;
    for (const auto& mailbox : mailboxes) {
        const std::string name = imapUpper(mailbox.name);
        if (name == "INBOX") {
            continue;
        }
        anyOther = true;
        allPrefixed = allPrefixed && name.starts_with(inboxPrefix);
    }
    std::string name;
    if (anyOther && allPrefixed) {
        name = "INBOX" + delimiter;
    } else if (auto required = namespacePrefix(client); required && !required->empty()) {
        // Nothing listed shows a prefix (a new account with INBOX alone), but
        // the server says its personal mailboxes live under one.
        name = *required;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            name += delimiter;
        }
        name += ModifiedUTF7::encode(pieces[i]);
    }
    return name;
}

std::optional<std::string> IMAPProvider::namespacePrefix(IMAPClient& client) {
    if (namespacePrefix_) {
        return namespacePrefix_;
    }
    if (!client.hasCapability("NAMESPACE")) {
        return std::nullopt;
    }
    std::vector<IMAPResponse> responses;
    try {
        responses = client.command({IMAPArg::text("NAMESPACE")});
    } catch (const MailError&) {
        if (!client.isUsable()) {
            throw;
        }
        return std::nullopt; // refused: go without
    }
    std::string prefix;
    for (const auto& response : responses) {
        // * NAMESPACE (("INBOX." ".")) NIL NIL: the first personal namespace.
        if (response.status() != "NAMESPACE" || response.values.size() < 2) {
            continue;
        }
        const auto& personal = response.values[1].items();
        if (!personal.empty() && !personal.front().items().empty()) {
            prefix = personal.front().items().front().text().value_or("");
        }
        break;
    }
    namespacePrefix_ = prefix;
    return namespacePrefix_;
}

} // namespace qp
