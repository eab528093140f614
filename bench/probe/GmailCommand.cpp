// qp-probe gmail --api-base URL [--ca FILE] --access-token-file F COMMAND
//
//   labels                      one JSON object per shown user label: {"id","path"}
//   counts                      one JSON object: sidebar count key to count
//   list MAILBOX|--query TEXT [--page N] [--size 25|50|100]
//                               one line per message (its MessageSummary JSON),
//                               then {"messages","hasMore","total","requests",
//                               "connections","seconds"}; MAILBOX is a system
//                               mailbox name or "label:<id>"; pages count from 1
//   history                     one history refresh (after taking a baseline when
//                               none is stored), then {"baseline","pages",
//                               "changes","reloaded","historyId","requests",
//                               "connections","seconds"}
//   raw ID                      the message source on standard output
//   send FILE.eml               sends the message read from the file
//
// The access token is read from the file and never refreshed; a rejected token
// fails the command. The encrypted cache lives in a temporary folder removed
// on exit.
#include "auth/TokenManager.hpp"
#include "gmail/GmailProvider.hpp"
#include "probe/ProbeCommand.hpp"
#include "probe/ProbeSupport.hpp"
#include "storage/AESGCMCipher.hpp"
#include "storage/Credential.hpp"
#include "storage/InMemorySecretStore.hpp"
#include "util/Json.hpp"
#include "util/SecureRandom.hpp"
#include "util/UnicodeText.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <span>

namespace qp::probe {
namespace {

// Prints the one-line synopsis and returns 2, the exit status every malformed invocation in this
// file ends with, so callers can return it directly.
int usage() {
    std::cerr << "usage: qp-probe gmail --api-base URL [--ca FILE] --access-token-file F "
                 "labels | counts | list MAILBOX|--query TEXT [--page N] [--size 25|50|100] | "
                 "history | raw ID | send FILE.eml\n";
    return 2;
}

// "label:<id>" becomes a label reference whose two MailLabel fields both hold the text after the
// prefix; a bare "label:" is not taken as a label and goes on to the system names. Any other name
// must equal a system mailbox's raw value exactly, and no match yields nullopt, which run turns
// into the usage message.
std::optional<MailboxRef> mailboxNamed(const std::string& name) {
    if (name.starts_with("label:") && name.size() > 6) {
        return MailboxRef::label(MailLabel{name.substr(6), name.substr(6)});
    }
    for (Mailbox mailbox : mailbox::allCases) {
        if (mailbox::rawValue(mailbox) == name) {
            return MailboxRef::system(mailbox);
        }
    }
    return std::nullopt;
}

int run(const std::vector<std::string>& args) {
    // The listed flags are the ones that take a value; whatever is left over comes back from
    // rest(), with the command word first.
    const Options options(
        args, {"--api-base", "--ca", "--access-token-file", "--query", "--page", "--size"});
    if (options.error()) {
        std::cerr << *options.error() << '\n';
        return usage();
    }
    const auto base = options.value("--api-base");
    const auto tokenFile = options.value("--access-token-file");
    const auto& rest = options.rest();
    if (!base || !tokenFile || rest.empty()) {
        return usage();
    }
    // Anything other than an https URL, including text that does not parse, stops here with status
    // 2 before any request is made.
    const auto apiBase = URL::parse(*base);
    if (!apiBase || apiBase->scheme() != "https") {
        std::cerr << "--api-base must be an https URL\n";
        return 2;
    }
    const auto tokenText = readFile(*tokenFile);
    // An unreadable file and a file holding only whitespace both leave the token empty and are
    // rejected the same way.
    const std::string token = tokenText ? text::trimWhitespaceAndNewlines(*tokenText) : "";
    if (token.empty()) {
        std::cerr << "No access token in " << *tokenFile << '\n';
        return 2;
    }

    // Without --ca the empty path is passed on.
    SecureHTTP http(options.value("--ca").value_or(""));
    const UUID accountID = UUID::random();
    auto store = std::make_shared<InMemorySecretStore>();
    // The file's token is stored as an OAuth credential due to expire an hour from now, with the
    // other two TokenSet fields left empty.
    store->write(Credential::oauth(
                     TokenSet{token, std::nullopt, Date::now().addingSeconds(3600), std::nullopt}),
                 accountID);
    auto tokens = std::make_shared<TokenManager>(
        accountID, OAuthClient(OAuthConfig::google("qp-probe"), http), store);

    // If the temporary folder could not be made its path is empty, the cache stays null and the
    // provider is built without one. The cache key is 32 fresh random bytes each run.
    TemporaryFolder folder;
    std::shared_ptr<MailCache> cache;
    if (!folder.path().empty()) {
        const std::string key = secureRandom::bytes(32);
        cache = std::make_shared<MailCache>(
            folder.path() / "cache",
            std::make_shared<AESGCMCipher>(
                std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())));
    }
    GmailProvider::Options providerOptions;
    providerOptions.apiBase = *apiBase;
    providerOptions.http = &http;
    GmailProvider gmail(
        Account(accountID, ProviderKind::google, "probe@localhost", std::nullopt, std::nullopt),
        tokens, cache, providerOptions);

    // Every branch below checks its own argument count; a command with the wrong count falls
    // through to the usage message at the end.
    const std::string& command = rest[0];
    if (command == "labels" && rest.size() == 1) {
        for (const auto& label : gmail.listLabels()) {
            std::cout << Json{{"id", label.id}, {"path", label.path}}.dump() << '\n';
        }
        return 0;
    }
    if (command == "counts" && rest.size() == 1) {
        Json counts = Json::object();
        for (const auto& [name, count] : gmail.sidebarCounts(gmail.listLabels())) {
            counts[name] = count;
        }
        std::cout << counts.dump() << '\n';
        return 0;
    }
    if (command == "list") {
        const auto query = options.value("--query");
        // With no mailbox argument a --query is required, and the search then runs against the
        // archive mailbox. With a mailbox argument any --query is passed along as well.
        std::optional<MailboxRef> mailbox = MailboxRef::system(Mailbox::archive);
        if (rest.size() == 2) {
            mailbox = mailboxNamed(rest[1]);
        } else if (rest.size() != 1 || !query) {
            return usage();
        }
        const std::string sizeText = options.value("--size").value_or("25");
        // Any size text maps to 25, 50 or 100, and the round-trip comparison rejects whatever was
        // not spelled exactly so: "30" maps to 25, "25" differs from "30", and usage is printed.
        const int size = sizeText == "50" ? 50 : sizeText == "100" ? 100 : 25;
        if (sizeText != std::to_string(size)) {
            return usage();
        }
        const auto page = pageNumber(options.value("--page").value_or("1"), size);
        if (!mailbox || !page) {
            return usage();
        }
        const auto start = std::chrono::steady_clock::now();
        // Pages count from 1, so the offset is (page − 1) × size: page 3 of 50 starts at message
        // 100.
        const auto result = gmail.listMessages(*mailbox, query, (*page - 1) * size, size, false);
        // The time covers only the listing call, not printing the summaries.
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        for (const auto& summary : result.messages) {
            std::cout << summary.toJson().dump() << '\n';
        }
        // The request and connection counts are read from the same SecureHTTP object the provider
        // and token client were given.
        const auto stats = http.stats();
        Json last = {{"messages", result.messages.size()},
                     {"hasMore", result.hasMore},
                     {"total", result.total ? Json(*result.total) : Json(nullptr)},
                     {"requests", stats.requests},
                     {"connections", stats.connections},
                     {"seconds", elapsed.count()}};
        std::cout << last.dump() << '\n';
        return 0;
    }
    if (command == "history" && rest.size() == 1) {
        const auto start = std::chrono::steady_clock::now();
        gmail.state().load();
        // A baseline is reset only when the loaded state holds no history id, and the refresh then
        // runs either way.
        const bool baseline = !gmail.state().historyId();
        if (baseline) {
            gmail.resetBaseline();
        }
        const auto refresh = gmail.refreshHistory();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const auto historyId = gmail.state().historyId();
        const auto stats = http.stats();
        Json last = {{"baseline", baseline},
                     {"pages", refresh.pages},
                     {"changes", refresh.changes},
                     {"reloaded", refresh.reloaded},
                     {"historyId", historyId ? Json(*historyId) : Json(nullptr)},
                     {"requests", stats.requests},
                     {"connections", stats.connections},
                     {"seconds", elapsed.count()}};
        std::cout << last.dump() << '\n';
        return 0;
    }
    if (command == "raw" && rest.size() == 2) {
        const std::string raw = gmail.rawMessage(rest[1]);
        // Written raw, with no newline added, so standard output carries exactly the message
        // source.
        std::cout.write(raw.data(), static_cast<std::streamsize>(raw.size()));
        return 0;
    }
    if (command == "send" && rest.size() == 2) {
        const auto source = readFile(rest[1]);
        if (!source) {
            std::cerr << "Cannot read " << rest[1] << '\n';
            return 2;
        }
        // The file's contents become the outgoing message, sent with an empty second argument.
        gmail.send(outgoingFrom(*source), std::nullopt);
        return 0;
    }
    return usage();
}

// Makes this command available under the name "gmail" when the program's static objects are
// constructed.
const Registration registration("gmail", run);

} // namespace
} // namespace qp::probe
