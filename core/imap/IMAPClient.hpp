#pragma once

#include "imap/ExpungeTracker.hpp"
#include "imap/IMAPArg.hpp"
#include "imap/IMAPFetch.hpp"
#include "imap/IMAPResponse.hpp"
#include "imap/UIDRanges.hpp"
#include "model/ServerSettings.hpp"
#include "net/LineReader.hpp"
#include "net/MailTransport.hpp"
#include "net/RequestSecrets.hpp"
#include "provider/MailAuth.hpp"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

class TokenManager;

// One IMAP connection, driven by one thread at a time. Every command goes
// through command(): tagged "Q1", "Q2", ..., literals sent with the
// synchronizing handshake, untagged responses collected, the tagged completion
// turned into success or MailError::protocolError with the server's text.
//
// Messages another client removes are followed on every command: each
// EXPUNGE or VANISHED answer, and each [EXPUNGEISSUED] code, moves
// expungeEvents(); a FETCH response for a message that the same answer then
// reports expunged is dropped (it holds the server's stand-in data, not the
// message's), and its UID is kept for takeVanished().
//
// A failure that leaves the stream's framing unknown (a limit hit inside a
// response, a time-out, a reset, BYE) marks the client dead: its transport is
// closed and every later command fails with "The server closed the
// connection.", so the owner reconnects instead of reusing it. A server's
// refusal (a tagged NO or BAD) keeps it usable.
class IMAPClient {
public:
    struct ListedMailbox {
        // The name as the server sent it (modified UTF-7).
        std::string name;
        // Lower-cased, e.g. "\noselect", "\sent".
        std::set<std::string> attributes;
        // Absent when the server sent NIL.
        std::optional<std::string> delimiter;

        friend bool operator==(const ListedMailbox&, const ListedMailbox&) = default;
    };

    struct MailboxStatus {
        std::int64_t unseen = 0;
        std::int64_t messages = 0;
        friend bool operator==(const MailboxStatus&, const MailboxStatus&) = default;
    };

    // Opens a signed-in connection: greeting, CAPABILITY, STARTTLS when the
    // settings ask for it, sign-in with the password (AUTHENTICATE PLAIN or
    // LOGIN) or XOAUTH2, CAPABILITY again. CAPABILITY is asked only where the
    // greeting or the sign-in's answer did not carry the list as a
    // [CAPABILITY ...] response code. The transport is closed on every
    // failure. A tagged NO to the sign-in (a second one for XOAUTH2, after one
    // forced token refresh) is MailError::notSignedIn; anything else that goes
    // wrong keeps its own error.
    static std::unique_ptr<IMAPClient> connect(const ServerSettings& settings, const MailAuth& auth,
                                               const MailTransportFactory& factory);

    // A client over an open transport, nothing sent yet. connect() is how
    // connections are made; tests build one directly over a scripted transport.
    explicit IMAPClient(std::shared_ptr<MailTransport> transport);

    // Names of untagged responses: the first word, or the second after a
    // number ("LIST", "SEARCH", "OK"; "FETCH", "EXISTS").
    using Wanted = std::initializer_list<std::string_view>;

    // Runs one command and returns the untagged responses that came before
    // its completion. continuation is written (once) when the server asks for
    // one; later requests get an empty line. Callers end it with CR LF.
    std::vector<IMAPResponse> command(const std::vector<IMAPArg>& arguments,
                                      const std::optional<std::string>& continuation = {});
    // The same, returning only the untagged responses named in `wanted`;
    // every other one is dropped as it arrives (a BYE still ends the
    // connection).
    std::vector<IMAPResponse> commandKeeping(Wanted wanted, const std::vector<IMAPArg>& arguments,
                                             const std::optional<std::string>& continuation = {});

    // One complete response: a line plus the literals it announces and the
    // lines after them.
    IMAPResponse readResponse();
    // The length of the literal announced at the end of a line ("{12}",
    // "{12+}"), if any.
    static std::optional<std::size_t> literalLength(std::string_view line);

    // Sign-in steps, public for tests; connect() runs them in order. Those
    // returning bool say whether the answer carried the capabilities (which
    // then replace the known ones). With SASL-IR the SASL response goes on
    // the command line.
    bool readGreeting();
    void capability();
    void startTLS(const std::string& host);
    bool login(const std::string& user, const std::string& password);
    bool authenticateXOAUTH2(const std::string& user, TokenManager& tokens);

    // The typed commands. Mailbox names are wire names (modified UTF-7).
    std::vector<ListedMailbox> list();
    // Sends SELECT unless the mailbox is selected already and force is false.
    void select(const std::string& mailbox, bool force = false);
    std::vector<std::int64_t> search(const std::vector<IMAPArg>& criteria);
    // The same search answered as ranges: with ESEARCH one compact set
    // (UID SEARCH RETURN (ALL) ...), else the numbers read in place.
    UIDRanges searchUIDs(const std::vector<IMAPArg>& criteria);
    std::vector<IMAPFetch> fetch(const std::vector<std::int64_t>& uids, const std::string& items);
    // The same for a UID set written out ("90:*").
    std::vector<IMAPFetch> fetchSet(const std::string& set, const std::string& items);
    void store(const std::vector<std::int64_t>& uids, const std::string& flags, bool add);
    // UID MOVE when offered, else UID COPY and expunge().
    void move(const std::vector<std::int64_t>& uids, const std::string& mailbox);
    // Marks the messages \Deleted and removes them: UID EXPUNGE with UIDPLUS,
    // else EXPUNGE (which removes every \Deleted message of the mailbox).
    void expunge(const std::vector<std::int64_t>& uids);
    void append(const std::string& mailbox, const std::string& flags, const std::string& message);
    void create(const std::string& mailbox);
    void rename(const std::string& from, const std::string& to);
    void remove(const std::string& mailbox);
    MailboxStatus status(const std::string& mailbox);

    // "3:5,7,9" for 7, 3, 4, 5, 9, 4.
    static std::string uidSet(std::vector<std::int64_t> uids);

    LineReader& reader() { return reader_; }
    std::uint64_t tagCounter() const { return tagCounter_; }
    // Commands whose last bytes have gone to the transport, counted just
    // before that final write: from then on the server may have run the
    // command even when no answer comes back.
    std::uint64_t commandsWritten() const { return commandsWritten_; }
    // Upper-cased capability atoms.
    const std::set<std::string>& capabilities() const { return capabilities_; }
    bool hasCapability(std::string_view name) const;
    const std::optional<std::string>& selected() const { return selected_; }
    const std::optional<std::int64_t>& uidValidity() const { return uidValidity_; }
    // The message count and next UID that the last SELECT reported; the
    // count follows the EXISTS and EXPUNGE answers since.
    const std::optional<std::int64_t>& exists() const { return exists_; }
    const std::optional<std::int64_t>& uidNext() const { return uidNext_; }
    const std::string& delimiter() const { return delimiter_; }
    // A number for the current selection, unique in the process; 0 while
    // none. Expunges reported under another selection say nothing of it.
    std::uint64_t selection() const { return selection_; }
    // Expunge reports seen on this connection (EXPUNGE, VANISHED,
    // [EXPUNGEISSUED]): a listing of the selected mailbox read before this
    // number moved may name messages that are gone.
    std::uint64_t expungeEvents() const { return expungeEvents_; }
    // Whether the last command's answer carried [EXPUNGEISSUED]: some of
    // what it returned may be stand-ins for messages removed meanwhile.
    bool expungeIssued() const { return expungeIssued_; }
    // UIDs of the selected mailbox known to be gone (VANISHED, or answered
    // and then expunged in one answer) since the last call or SELECT.
    UIDRanges takeVanished();
    // False once the stream's framing is lost; the owner must reconnect.
    bool isUsable() const { return usable_; }
    // Closes the transport; the client is unusable afterwards.
    void close() noexcept;

private:
    struct Completion {
        std::vector<IMAPResponse> untagged;
        // Which kept FETCH responses the same answer expunged afterwards.
        ExpungeTracker expunges;
        // What the untagged responses kept hold outside the list itself
        // (IMAPResponse::keptBytes less the response objects).
        std::size_t keptBytes = 0;
        IMAPResponse tagged;
        // A refusing completion's text as the server wrote it: what the
        // error quotes. Empty after a success.
        std::string text;
        bool ok() const { return tagged.status() == "OK"; }
    };

    // Runs a command up to its tagged completion, whatever it says, keeping
    // the untagged responses named in `wanted` (all of them when null). Every
    // exception out of here marks the client dead.
    Completion run(const std::vector<IMAPArg>& arguments,
                   const std::optional<std::string>& continuation, const Wanted* wanted = nullptr);
    Completion exchange(const std::vector<IMAPArg>& arguments,
                        const std::optional<std::string>& continuation, const Wanted* wanted);
    // readResponse() that adds the response's size to `received` and fails
    // once a command has received more than IMAPLimits::maxCommandBytes.
    IMAPResponse readCommandResponse(std::size_t& received);
    // The bytes of that response, unparsed.
    std::string readCommandBytes(std::size_t& received);
    // Keeps the completion's text (read from its bytes) when it refuses.
    static void keepRefusalText(Completion& completion, std::string_view bytes);
    // Handles one response while waiting for a completion; true when it is the
    // completion. Fails once what is kept breaks IMAPLimits' bound against the
    // `received` bytes of the command.
    bool collect(IMAPResponse&& response, const std::string& tag, Completion& completion,
                 const Wanted* wanted, std::size_t received);
    void markDead() noexcept;
    // Follows EXPUNGE, VANISHED and [EXPUNGEISSUED] in any response.
    void noteExpunges(const IMAPResponse& response, Completion& completion);
    // Drops the kept FETCH responses whose message left in the same answer.
    void dropExpungedAnswers(Completion& completion);
    // Takes the capabilities from a [CAPABILITY ...] code or an untagged
    // CAPABILITY response; true when there was one.
    bool takeCapabilities(const Completion& completion);
    bool takeCapabilities(const IMAPResponse& response);

    LineReader reader_;
    std::uint64_t tagCounter_ = 0;
    std::uint64_t commandsWritten_ = 0;
    std::set<std::string> capabilities_;
    std::optional<std::string> selected_;
    std::optional<std::int64_t> uidValidity_;
    std::optional<std::int64_t> exists_;
    std::optional<std::int64_t> uidNext_;
    std::uint64_t selection_ = 0;
    std::uint64_t expungeEvents_ = 0;
    bool expungeIssued_ = false;
    UIDRanges vanished_;
    std::string delimiter_ = "/";
    bool usable_ = true;
    // The password, token and sign-in blobs this connection has sent: no text
    // from the server shows them, whichever command it answers.
    RequestSecrets secrets_;
};

} // namespace qp
