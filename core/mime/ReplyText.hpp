#pragma once

#include "mime/ParsedMessage.hpp"
#include "model/EmailAddress.hpp"
#include "util/Date.hpp"

#include <optional>
#include <string>
#include <string_view>

// The subjects and quoted text that start a reply or a forward.
namespace qp::MessageComposer {

// "Re: " in front unless the subject already starts with "re:" (any case).
std::string replySubject(std::string_view subject);
// "Fwd: " in front unless it already starts with "fwd:" or "fw:".
std::string forwardSubject(std::string_view subject);

// "\n\nOn <date>, <sender> wrote:\n" and every line of `body` behind "> ".
// The date is written in the user's locale and time zone.
std::string quotedReply(std::string_view body, const std::optional<EmailAddress>& from,
                        std::optional<Date> date);
// The same with the date written in the given ICU locale and time zone.
std::string quotedReply(std::string_view body, const std::optional<EmailAddress>& from,
                        std::optional<Date> date, std::string_view locale,
                        std::string_view timeZoneID);

// The block put under a forwarded message's text: its From, Date, Subject and
// To, then `plainText` unchanged.
std::string forwardBody(const ParsedMessage& message, std::string_view plainText);

} // namespace qp::MessageComposer
