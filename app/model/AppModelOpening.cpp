// Opening a message, choosing a mailbox from the menu, listing a sender's
// messages, and saving a message's source as an .eml file.
#include "app/model/AppModel.hpp"
#include "app/model/CorePool.hpp"
#include "app/model/ProviderCalls.hpp"
#include "app/model/SaveFile.hpp"
#include "mime/MIMEParser.hpp"
#include "util/Graphemes.hpp"
#include "util/Utf8.hpp"

#include <QMimeDatabase>

namespace qp {

namespace {

// Characters of a proposed file name before its extension.
constexpr std::size_t kMaxSavedNameCharacters = 80;
// Bytes of a whole file name, extension included: NAME_MAX of Linux file
// systems. Eighty characters of four bytes each would pass it.
constexpr std::size_t kMaxFileNameBytes = 255;

// The desktop's type for .eml files, else generic data.
QString emlMimeType() {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("message.eml"),
                                                           QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) {
        return QStringLiteral("application/octet-stream");
    }
    return type.name();
}

} // namespace

void AppModel::open(const MessageSummary& message) {
    if (sidebarSelection_ && sidebarSelection_->ref == MailboxRef::system(Mailbox::drafts)) {
        spawnCompose(
            [this, message](ComposeWanted wanted) -> QCoro::Task<> {
                auto editing = editDraft(message, std::move(wanted));
                co_await editing;
            },
            message.accountID);
        return;
    }
    openInReader(message);
}

void AppModel::openSelected() {
    // The first selected row in list order: what the user sees on top.
    const auto first = std::find_if(messages_.begin(), messages_.end(),
                                    [&](const auto& row) { return selection_.contains(row.id); });
    if (first != messages_.end()) {
        open(MessageSummary(*first));
    }
}

void AppModel::selectMailbox(MailboxRef ref) {
    std::optional<UUID> accountID;
    if (auto current = currentAccount()) {
        accountID = current->id;
    } else if (!accounts_.empty()) {
        accountID = accounts_.front().id;
    }
    if (!accountID) {
        return;
    }
    select(SidebarItem{*accountID, std::move(ref)});
}

void AppModel::searchFromSender(const MessageSummary& message) {
    if (!message.from) {
        return;
    }
    setPath({});
    setSearchText("from:" + message.from->address);
    spawnTask([this]() -> QCoro::Task<> {
        resetPaging();
        co_await loadPage(0, true);
    });
}

std::string AppModel::proposedFileName(const std::string& subject) {
    const std::string safe = MIMEParser::sanitizeFilename(subject.empty() ? "Message" : subject);
    const std::string extension = ".eml";
    const std::size_t maxBytes = kMaxFileNameBytes - extension.size();
    std::size_t keep = 0;
    for (const std::size_t end : text::graphemeEnds(safe, kMaxSavedNameCharacters)) {
        if (end > maxBytes) {
            break;
        }
        keep = end;
    }
    if (keep == 0) {
        // One character longer than a whole name (a letter under hundreds of
        // marks): cut inside it, at a code point.
        keep = utf8::withoutCutCharacter(std::string_view(safe).substr(0, maxBytes)).size();
    }
    return safe.substr(0, keep) + extension;
}

QCoro::Task<> AppModel::saveMessageAs(MessageSummary message) {
    auto mailProvider = co_await provider(message.accountID);
    if (!mailProvider) {
        co_return;
    }
    std::string source;
    try {
        auto call = [mailProvider, id = message.id] {
            return mailProvider->rawMessage(id);
        };
        auto pending = onProviderQueue(*mailProvider, std::move(call));
        source = co_await pending;
    } catch (...) {
        handleError(std::current_exception(), message.accountID);
        co_return;
    }
    if (!fileDialog_) {
        co_return;
    }
    const auto dialog = fileDialog_;
    auto asked = dialog->chooseSaveLocation(
        QString::fromStdString(proposedFileName(message.subject)), emlMimeType());
    const std::optional<QString> location = co_await asked;
    if (!location || location->isEmpty()) {
        co_return;
    }
    try {
        auto call = [path = *location, source] {
            writeFileAtomically(path, source);
        };
        auto pending = onPool(std::move(call));
        co_await pending;
    } catch (...) {
        handleError(std::current_exception(), message.accountID);
    }
}

} // namespace qp
