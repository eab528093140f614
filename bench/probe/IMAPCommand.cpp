// qp-probe imap --host H --port P --security tls|starttls --user U
//               --password-file F [--ca FILE] [--cache DIR] COMMAND
//
//   verify                       IMAP sign-in, then SMTP sign-in (the SMTP
//                                options below; by default the IMAP host,
//                                port 465, tls)
//   list MAILBOX [--page N] [--size 25|50|100] [--query TEXT]
//                                one JSON object per message (id, from as
//                                {"name"?, "address"}, subject, date,
//                                flags), then
//                                "list: N shown of TOTAL, R round trips,
//                                H header fetches, T s";
//                                MAILBOX is inbox, starred, sent, drafts,
//                                archive, spam, trash, or a server mailbox name;
//                                pages count from 1
//   raw ID                       the message source on standard output
//   mailboxes                    one JSON object per mailbox: name (the
//                                server's), path, role (null for folders),
//                                unread (Inbox, Junk and folders; Drafts
//                                counts all drafts)
//   counts                       one JSON object: count key to count
//   flag ID read|unread|star|unstar
//   archive ID | trash ID | move ID MAILBOX
//   send FILE.eml [--from A] [--to B[,C...]] [--cc ...] [--bcc ...]
//                [--smtp-host H --smtp-port P --smtp-security tls|starttls]
//                                sends the file's message (addresses,
//                                subject, bodies, attachments), with its Sent
//                                copy; Bcc recipients get it through the
//                                envelope only. --from replaces the file's
//                                sender; --to, --cc and --bcc name the
//                                recipients of a file that names none
//
// The password is read from the file (one trailing line break dropped) and
// held in an in-memory secret store. The encrypted cache lives in a
// temporary folder removed on exit, or in DIR: DIR keeps the account id and
// the cache key (mode 0600) beside the cache, so a later run with the same
// DIR starts warm. Errors go to standard error with exit status 1; usage
// errors exit with 2.
#include "imapprovider/IMAPProvider.hpp"
#include "mime/AddressParser.hpp"
#include "model/MailError.hpp"
#include "net/MailTransports.hpp"
#include "net/RecordingTransport.hpp"
#include "probe/ProbeCommand.hpp"
#include "probe/ProbeSupport.hpp"
#include "storage/AESGCMCipher.hpp"
#include "storage/Credential.hpp"
#include "storage/InMemorySecretStore.hpp"
#include "util/Json.hpp"
#include "util/SecureRandom.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iostream>

namespace qp::probe {
namespace {

int usage() {
    std::cerr << "usage: qp-probe imap --host H --port P --security tls|starttls --user U "
                 "--password-file F [--ca FILE] [--cache DIR] verify | list MAILBOX [--page N] "
                 "[--size 25|50|100] [--query TEXT] | raw ID | mailboxes | counts | "
                 "flag ID read|unread|star|unstar | archive ID | trash ID | move ID MAILBOX | "
                 "send FILE.eml [--from A] [--to B] [--cc C] [--bcc D] [--smtp-host H "
                 "--smtp-port P --smtp-security tls|starttls]\n";
    return 2;
}

std::optional<ConnectionSecurity> security(const std::string& text) {
    if (text == "tls") {
        return ConnectionSecurity::tls;
    }
    if (text == "starttls") {
        return ConnectionSecurity::startTLS;
    }
    return std::nullopt;
}

std::optional<std::int64_t> port(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 65535) {
        return std::nullopt;
    }
    return value;
}

MailboxRef mailboxNamed(const std::string& name) {
    if (const auto system = mailbox::fromRaw(name)) {
        return MailboxRef::system(*system);
    }
    return MailboxRef::label(MailLabel{name, name});
}

std::string isoDate(Date date) {
    const auto seconds = static_cast<std::time_t>(date.unixTime());
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

Json summaryLine(const MessageSummary& summary) {
    Json flags = Json::array();
    if (summary.isRead) {
        flags.push_back("read");
    }
    if (summary.isStarred) {
        flags.push_back("starred");
    }
    if (summary.hasAttachments) {
        flags.push_back("attachments");
    }
    return Json{{"id", summary.id},
                {"from", summary.from ? summary.from->toJson() : Json(nullptr)},
                {"subject", summary.subject},
                {"date", isoDate(summary.date)},
                {"flags", flags}};
}

int run(const std::vector<std::string>& args) {
    const Options options(args, {"--host", "--port", "--security", "--user", "--password-file",
                                 "--ca", "--cache", "--page", "--size", "--query", "--from", "--to",
                                 "--cc", "--bcc", "--smtp-host", "--smtp-port", "--smtp-security"});
    if (options.error()) {
        std::cerr << *options.error() << '\n';
        return usage();
    }
    const auto host = options.value("--host");
    const auto imapPort = port(options.value("--port").value_or(""));
    const auto imapSecurity = security(options.value("--security").value_or(""));
    const auto user = options.value("--user");
    const auto passwordFile = options.value("--password-file");
    const auto& rest = options.rest();
    if (!host || !imapPort || !imapSecurity || !user || !passwordFile || rest.empty()) {
        return usage();
    }
    auto password = readFile(*passwordFile);
    if (!password) {
        std::cerr << "Cannot read " << *passwordFile << '\n';
        return 2;
    }
    if (password->ends_with("\r\n")) {
        password->resize(password->size() - 2);
    } else if (password->ends_with('\n')) {
        password->pop_back();
    }

    ServerSettings settings;
    settings.username = *user;
    settings.imapHost = *host;
    settings.imapPort = *imapPort;
    settings.imapSecurity = *imapSecurity;
    settings.smtpHost = options.value("--smtp-host").value_or(*host);
    const auto smtpPort = port(options.value("--smtp-port").value_or("465"));
    const auto smtpSecurity = security(options.value("--smtp-security").value_or("tls"));
    if (!smtpPort || !smtpSecurity) {
        return usage();
    }
    settings.smtpPort = *smtpPort;
    settings.smtpSecurity = *smtpSecurity;

    // A cache folder given on the command line keeps the account id and key,
    // so the next run over it reads what this one stored.
    TemporaryFolder temporary;
    const auto cacheOption = options.value("--cache");
    std::optional<CacheIdentity> identity;
    if (cacheOption && rest[0] != "verify") {
        identity = cacheIdentity(*cacheOption);
    }
    const UUID accountID = identity ? identity->accountID : UUID::random();
    InMemorySecretStore store;
    store.write(Credential::password(*password), accountID);
    password->assign(password->size(), '\0');
    const MailAuth auth = MailAuth::password(*store.read(accountID)->asPassword());

    std::uint64_t roundTrips = 0;
    std::vector<std::shared_ptr<RecordingTransport>> connections;
    const MailTransportFactory factory = RecordingTransport::wrap(
        options.value("--ca") ? MailTransports::trusting(*options.value("--ca"))
                              : MailTransports::network(),
        [&](const std::shared_ptr<RecordingTransport>& opened) { connections.push_back(opened); });
    const auto countRoundTrips = [&] {
        roundTrips = 0;
        for (const auto& connection : connections) {
            roundTrips += connection->roundTrips();
        }
        return roundTrips;
    };
    const auto countHeaderFetches = [&] {
        std::uint64_t fetches = 0;
        for (const auto& connection : connections) {
            for (const auto& written : connection->writes()) {
                fetches += written.find("BODY.PEEK[HEADER.FIELDS") != std::string::npos;
            }
        }
        return fetches;
    };

    const std::string& command = rest[0];
    if (command == "verify" && rest.size() == 1) {
        IMAPProvider::verify(settings, auth, factory);
        std::cout << "verify: IMAP and SMTP sign-in succeeded\n";
        return 0;
    }

    std::shared_ptr<MailCache> cache;
    if (identity) {
        cache = std::make_shared<MailCache>(std::filesystem::path(*cacheOption) / "mail",
                                            std::make_shared<AESGCMCipher>(identity->key));
    } else if (!temporary.path().empty()) {
        std::vector<std::uint8_t> key(32);
        secureRandom::fill(key);
        cache = std::make_shared<MailCache>(temporary.path() / "cache",
                                            std::make_shared<AESGCMCipher>(key));
    }
    Account account(accountID, ProviderKind::imap, *user, std::nullopt, settings);
    IMAPProvider provider(account, auth, cache, factory);

    if (command == "list" && rest.size() == 2) {
        const std::string sizeText = options.value("--size").value_or("25");
        const int size = sizeText == "50" ? 50 : sizeText == "100" ? 100 : 25;
        const auto page = pageNumber(options.value("--page").value_or("1"), size);
        if (sizeText != std::to_string(size) || !page) {
            return usage();
        }
        const auto start = std::chrono::steady_clock::now();
        const auto result = provider.listMessages(mailboxNamed(rest[1]), options.value("--query"),
                                                  (*page - 1) * size, size, false);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        for (const auto& summary : result.messages) {
            std::cout << summaryLine(summary).dump() << '\n';
        }
        std::cout << "list: " << result.messages.size() << " shown of " << result.total.value_or(0)
                  << ", " << countRoundTrips() << " round trips, " << countHeaderFetches()
                  << " header fetches, " << std::fixed << std::setprecision(3) << elapsed.count()
                  << " s\n";
        return 0;
    }
    if (command == "raw" && rest.size() == 2) {
        const std::string raw = provider.rawMessage(rest[1]);
        std::cout.write(raw.data(), static_cast<std::streamsize>(raw.size()));
        return 0;
    }
    if (command == "mailboxes" && rest.size() == 1) {
        const auto labels = provider.listLabels();
        const auto counts = provider.sidebarCounts(labels);
        const auto unread = [&](const MailboxRef& ref) {
            const auto found = counts.find(ref.key());
            return found == counts.end() ? 0 : found->second;
        };
        for (const Mailbox role : mailbox::allCases) {
            // Starred is a search of INBOX, not a mailbox of its own.
            if (role == Mailbox::starred) {
                continue;
            }
            const auto name = provider.serverMailbox(role);
            std::cout << Json{{"name", name ? Json(*name) : Json(nullptr)},
                              {"path", name ? IMAPProvider::displayPath(*name, std::nullopt)
                                            : mailbox::title(role, ProviderKind::imap)},
                              {"role", mailbox::rawValue(role)},
                              {"unread", unread(MailboxRef::system(role))}}
                             .dump()
                      << '\n';
        }
        for (const auto& label : labels) {
            const auto ref = MailboxRef::label(label);
            std::cout << Json{{"name", label.id},
                              {"path", label.path},
                              {"role", nullptr},
                              {"unread", unread(ref)}}
                             .dump()
                      << '\n';
        }
        return 0;
    }
    if (command == "counts" && rest.size() == 1) {
        Json counts = Json::object();
        for (const auto& [name, count] : provider.sidebarCounts(provider.listLabels())) {
            counts[name] = count;
        }
        std::cout << counts.dump() << '\n';
        return 0;
    }
    if (command == "flag" && rest.size() == 3) {
        const std::string& change = rest[2];
        if (change == "read" || change == "unread") {
            provider.setRead(change == "read", {rest[1]});
        } else if (change == "star" || change == "unstar") {
            provider.setStarred(change == "star", {rest[1]});
        } else {
            return usage();
        }
        return 0;
    }
    if (command == "archive" && rest.size() == 2) {
        provider.archive({rest[1]});
        return 0;
    }
    if (command == "trash" && rest.size() == 2) {
        provider.trash({rest[1]});
        return 0;
    }
    if (command == "move" && rest.size() == 3) {
        provider.move({rest[1]}, mailboxNamed(rest[2]));
        return 0;
    }
    if (command == "send" && rest.size() == 2) {
        const auto source = readFile(rest[1]);
        if (!source) {
            std::cerr << "Cannot read " << rest[1] << '\n';
            return 2;
        }
        OutgoingMessage message = outgoingFrom(*source);
        if (const auto from = options.value("--from")) {
            const auto sender = AddressParser::parseOne(*from);
            if (!sender) {
                return usage();
            }
            message.from = *sender;
        }
        const bool fileNamesRecipients =
            !message.to.empty() || !message.cc.empty() || !message.bcc.empty();
        const bool optionsNameRecipients =
            options.value("--to") || options.value("--cc") || options.value("--bcc");
        if (fileNamesRecipients && optionsNameRecipients) {
            std::cerr << "The file names its recipients; --to, --cc and --bcc are for a file "
                         "that names none.\n";
            return 2;
        }
        if (optionsNameRecipients) {
            message.to = AddressParser::parseList(options.value("--to").value_or(""));
            message.cc = AddressParser::parseList(options.value("--cc").value_or(""));
            message.bcc = AddressParser::parseList(options.value("--bcc").value_or(""));
        }
        const std::size_t recipients = message.to.size() + message.cc.size() + message.bcc.size();
        if (recipients == 0) {
            std::cerr << "The message names no recipient.\n";
            return 2;
        }
        provider.send(message, std::nullopt);
        std::cout << "send: delivered to " << recipients << " recipient(s)\n";
        return 0;
    }
    return usage();
}

const Registration registration("imap", run);

} // namespace
} // namespace qp::probe
