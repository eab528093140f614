#pragma once

#include "mime/MIMELimits.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qp::HeaderFolder {

// Joins the pieces of one header line ("To: a@x,", " b@x"); every piece
// after the first starts with a space, where the line may be folded. When no
// physical line of the joined text passes mime_limits::maxHeaderLineOctets it is returned as it
// is; otherwise it is folded (CR LF before a piece's leading space) so that
// lines stay within mime_limits::preferredHeaderLineOctets where the pieces allow it.
std::string fold(const std::vector<std::string>& pieces);

// The pieces of a text that may be folded before any space that is followed
// by something other than a space (a folded line never holds only spaces).
std::vector<std::string> splitAtSpaces(std::string_view text);

// Every run of non-space octets longer than maxRun is cut to maxRun octets
// (never inside a UTF-8 sequence); spaces stay.
std::string capRuns(std::string_view text, size_t maxRun);

// Every run of spaces cut to mime_limits::maxSpaceRunOctets. A run of spaces
// is never folded inside, so with both caps folding can always keep lines
// within mime_limits::maxHeaderLineOctets; callers cut spaces only when a line
// would otherwise pass it.
std::string capSpaceRuns(std::string_view text);

// The length of the longest physical line of a text holding CR LF breaks.
size_t longestLine(std::string_view text);

} // namespace qp::HeaderFolder
