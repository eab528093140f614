#pragma once

#include "util/Date.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace qp::MailDate {

// Reads the date of an RFC 5322 header (Date, Resent-Date, ...): a trailing
// comment such as "(CEST)" is dropped and a small set of fixed English
// patterns is tried in order. Two- and three-digit years are read as RFC 5322
// section 4.3 says. Absent when no pattern reads the whole text.
std::optional<Date> parse(std::string_view text);
// The patterns alone, without the direct reading of the usual form that
// parse() tries first (tests hold both to the same answers).
std::optional<Date> parseWithPatterns(std::string_view text);

// An IMAP INTERNALDATE, "14-Dec-2026 10:05:00 +0000" (the day may be one
// digit, alone or after a space). Absent when the text is not exactly that.
std::optional<Date> parseInternalDate(std::string_view text);

// The Date header of an outgoing message, "Sun, 13 Dec 2026 22:05:09 +0100",
// in the local time zone.
std::string format(Date date);
// The same in the given time zone (an Olson id such as "Europe/Berlin").
std::string format(Date date, std::string_view timeZoneID);

} // namespace qp::MailDate
