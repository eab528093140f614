#pragma once

#include "model/EmailAddress.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp::AddressParser {

// One address in angle form ("Name <a@b>"), comment form ("a@b (Name)") or
// bare form ("a@b"). Nothing is decoded; the address is not checked.
std::optional<EmailAddress> parseOne(std::string_view text);

// A comma-separated list; commas inside double quotes or angle brackets do not
// separate. Pieces that hold no address are dropped. Groups are not
// recognised. Nothing is decoded.
std::vector<EmailAddress> parseList(std::string_view text);

// The pieces of a list as parseList splits it, each trimmed of white space
// and line breaks, empty ones left out: what the user typed, address or not.
std::vector<std::string> splitList(std::string_view text);

// A raw address header field (From, To, Cc, Reply-To) as it stands in the
// message, RFC 2047 encoded words still encoded: the list is split and each
// address read first, then each display name is decoded (RFC 2047 section 5),
// so that text inside an encoded word can never act as a separator or an
// address ("=?utf-8?q?boss@bank.example_<boss@bank.example>,?=" stays a name).
std::vector<EmailAddress> parseHeader(std::string_view rawValue);

} // namespace qp::AddressParser
