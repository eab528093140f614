/*
 * Gives the probe subcommands file reading, a self-removing temporary folder, page checks and .eml
 * parsing, and loads a cache folder's identity. cacheIdentity first tries to create the account
 * and key files, then reads both back, so the first run over a folder writes them and later runs
 * reuse them.
 */
#include "probe/ProbeSupport.hpp"

#include "mime/MIMEParser.hpp"
#include "util/SecureRandom.hpp"
#include "util/UnicodeText.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qp::probe {

namespace fs = std::filesystem;

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream out;
    // Streaming the buffer reads the whole file in binary, so line breaks stay as they are; an
    // empty file gives an empty string, not nothing.
    out << in.rdbuf();
    return out.str();
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "qp-probe-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place and makes the folder with mode 0700; on
    // failure path_ stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) {
        fs::remove_all(path_, ignored);
    }
}

std::optional<std::int64_t> pageNumber(const std::string& text, std::int64_t size) {
    std::int64_t page = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), page);
    if (error != std::errc{} || end != text.data() + text.size() || page < 1 || size < 1 ||
        page - 1 > std::numeric_limits<std::int64_t>::max() / size) {
        return std::nullopt;
    }
    return page;
}

namespace {

constexpr std::size_t kCacheKeyBytes = 32;

[[noreturn]] void fail(const std::string& what, const fs::path& path) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// Writes a new file of the given mode; false when it already exists.
bool createFile(const fs::path& path, std::string_view data, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        // With O_EXCL an existing file is left untouched and reported as false, which keeps a
        // folder's earlier id and key.
        if (errno == EEXIST) {
            return false;
        }
        fail("Cannot create", path);
    }
    const bool written = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    if (::close(fd) != 0 || !written) {
        fail("Cannot write", path);
    }
    return true;
}

} // namespace

CacheIdentity cacheIdentity(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        fail("Cannot create", folder);
    }
    const fs::path accountFile = folder / "account";
    const fs::path keyFile = folder / "key";
    // Both results are ignored: whether each file was just made or already there, it is read back
    // below.
    createFile(accountFile, UUID::random().text(), 0600);
    createFile(keyFile, secureRandom::bytes(kCacheKeyBytes), 0600);

    struct stat keyStatus {};
    if (::stat(keyFile.c_str(), &keyStatus) != 0) {
        fail("Cannot read", keyFile);
    }
    // Any group or other permission bit fails, e.g. mode 0640 leaves 0040 here.
    if ((keyStatus.st_mode & 077) != 0) {
        throw std::runtime_error("The cache key " + keyFile.string() +
                                 " may be read by other users; make it mode 0600.");
    }
    const auto accountText = readFile(accountFile);
    const auto keyBytes = readFile(keyFile);
    // A trailing line break in the account file is trimmed before parsing.
    const auto accountID = accountText
                               ? UUID::fromString(text::trimWhitespaceAndNewlines(*accountText))
                               : std::nullopt;
    if (!accountID || !keyBytes || keyBytes->size() != kCacheKeyBytes) {
        throw std::runtime_error("The cache folder " + folder.string() +
                                 " holds an unreadable account id or key.");
    }
    return CacheIdentity{*accountID, std::vector<std::uint8_t>(keyBytes->begin(), keyBytes->end())};
}

OutgoingMessage outgoingFrom(const std::string& source) {
    const ParsedMessage parsed = MIMEParser::parse(source);
    OutgoingMessage message;
    const auto from = parsed.from();
    if (from.empty()) {
        throw std::runtime_error("The message has no From address.");
    }
    // Only the first From address becomes the sender.
    message.from = from.front();
    message.to = parsed.to();
    message.cc = parsed.cc();
    message.bcc = parsed.addressList("Bcc");
    message.subject = parsed.subject();
    message.body = parsed.textBody.value_or("");
    message.htmlBody = parsed.htmlBody;
    for (const auto& attachment : parsed.attachments) {
        message.attachments.emplace_back(attachment);
    }
    // In-Reply-To is copied only when present, trimmed of surrounding whitespace.
    if (auto inReplyTo = parsed.headers["In-Reply-To"]) {
        message.inReplyTo = text::trimWhitespaceAndNewlines(*inReplyTo);
    }
    message.references = parsed.references();
    return message;
}

} // namespace qp::probe
