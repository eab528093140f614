#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// A structured header value such as Content-Type or Content-Disposition: the
// main value and its parameters, with RFC 2231 extended values and
// continuations (and RFC 5987 filename*) decoded.
struct HeaderParameters {
    // The text before the first ";" outside quotes, trimmed, lower-cased
    // ("text/html", "attachment").
    std::string value;
    // Parameter names in lower case; values unquoted and decoded.
    std::map<std::string, std::string> params;

    HeaderParameters() = default;
    explicit HeaderParameters(std::string_view raw);

    // Cuts the raw value at every ";" outside double quotes. Quotes and
    // backslash escapes stay in the tokens; the last token is always produced.
    static std::vector<std::string> tokenize(std::string_view raw);

    // An RFC 2231 extended value (charset'language'%XX-text) to text. Without
    // readCharset the whole value is percent-encoded UTF-8.
    static std::string decodeExtendedValue(std::string_view raw, bool readCharset);
};

} // namespace qp
