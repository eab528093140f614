#pragma once

#include "model/OutgoingMessage.hpp"
#include "util/UUID.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qp::probe {

std::optional<std::string> readFile(const std::filesystem::path& path);

// A private folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    // Empty when the folder could not be made.
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A page number, counted from 1, whose first offset (page - 1) * size fits
// in 64 bits; nothing for any other text.
std::optional<std::int64_t> pageNumber(const std::string& text, std::int64_t size);

// The account id and cache key a probe keeps in a cache folder of the user's
// choosing, so that a later run over the same folder reads the cache an
// earlier one wrote.
struct CacheIdentity {
    UUID accountID;
    std::vector<std::uint8_t> key;
};

// Reads FOLDER/account and FOLDER/key, making the folder (0700) and both
// files (the key 0600) when absent. Throws std::runtime_error when they cannot
// be read or made, or when the key file is open to other users.
CacheIdentity cacheIdentity(const std::filesystem::path& folder);

// The message of an .eml file as something to send: addresses, subject,
// bodies, attachments and reply headers. Throws when it has no From.
OutgoingMessage outgoingFrom(const std::string& source);

} // namespace qp::probe
