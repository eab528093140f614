#pragma once

#include "model/OutgoingMessage.hpp"

#include <filesystem>
#include <optional>
#include <string>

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

// The message of an .eml file as something to send: addresses, subject,
// bodies, attachments and reply headers. Throws when it has no From.
OutgoingMessage outgoingFrom(const std::string& source);

} // namespace qp::probe
