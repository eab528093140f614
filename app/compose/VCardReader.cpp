#include "app/compose/VCardReader.hpp"

#include "mime/CharsetFallback.hpp"
#include "mime/TransferEncoding.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace qp {

QString VCardContact::displayName() const {
    QStringList parts;
    if (hasN) {
        for (const QString* part : {&given, &middle, &family}) {
            if (!part->isEmpty()) {
                parts << *part;
            }
        }
    } else if (!formatted.isEmpty()) {
        parts << formatted;
    }
    if (!parts.isEmpty()) {
        return parts.join(QLatin1Char(' '));
    }
    return nickname.isEmpty() ? organization : nickname;
}

namespace {

struct Property {
    std::string name; // upper case, group removed
    bool quotedPrintable = false;
    std::optional<std::string> charset;
    std::string value; // raw bytes
};

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// Index of the first `wanted` outside double quotes, npos when none.
std::size_t findUnquoted(std::string_view text, char wanted) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == wanted && !quoted) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Whether a logical line's parameters (the text before its first unquoted
// colon, or the whole line without one) name quoted-printable, worked out as
// the line grows: each byte is looked at once however many soft breaks join it.
class QuotedPrintableScan {
public:
    // The line lost its last bytes (a soft break's "=").
    void shrink(std::size_t size) {
        scanned_ = std::min(scanned_, size);
        markFrom_ = std::min(markFrom_, size);
    }
    bool update(std::string_view line) {
        for (; !colon_ && scanned_ < line.size(); ++scanned_) {
            if (line[scanned_] == '"') {
                quoted_ = !quoted_;
            } else if (line[scanned_] == ':' && !quoted_) {
                colon_ = true;
                break;
            }
        }
        const std::size_t headEnd = colon_ ? scanned_ : line.size();
        if (!found_ && headEnd > markFrom_) {
            // Back far enough to see a mark that straddles the old end.
            const std::size_t from = markFrom_ > kMark.size() ? markFrom_ - kMark.size() : 0;
            found_ = upper(line.substr(from, headEnd - from)).find(kMark) != std::string::npos;
            markFrom_ = headEnd;
        }
        return found_;
    }

private:
    static constexpr std::string_view kMark = "QUOTED-PRINTABLE";
    std::size_t scanned_ = 0;  // bytes searched for the colon
    std::size_t markFrom_ = 0; // bytes of the head searched for the mark
    bool quoted_ = false;
    bool colon_ = false;
    bool found_ = false;
};

// Physical lines joined into logical ones, handed to `visit` one at a time: a
// line starting with a space or tab continues the previous one (its first
// character dropped); a quoted-printable value ending in "=" continues on the
// next line.
template <class Visit> void forEachLogicalLine(std::string_view bytes, Visit&& visit) {
    std::string current;
    bool open = false;
    QuotedPrintableScan scan;
    bool softBreak = false;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) {
            end = bytes.size();
        }
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        start = end + 1;
        if (softBreak && open) {
            current.pop_back(); // the "=" of the soft line break
            scan.shrink(current.size());
            current += line;
        } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && open) {
            current += line.substr(1);
        } else if (!line.empty()) {
            if (open) {
                visit(std::as_const(current));
            }
            current.assign(line);
            open = true;
            scan = QuotedPrintableScan();
        } else {
            softBreak = false;
            continue;
        }
        softBreak = !current.empty() && current.back() == '=' && scan.update(current);
    }
    if (open) {
        visit(std::as_const(current));
    }
}

std::optional<Property> parseProperty(std::string_view line) {
    const std::size_t colon = findUnquoted(line, ':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    Property property;
    property.value = std::string(line.substr(colon + 1));
    std::string_view head = line.substr(0, colon);
    bool first = true;
    while (true) {
        const std::size_t semicolon = findUnquoted(head, ';');
        const std::string_view item = head.substr(0, semicolon);
        if (first) {
            const std::size_t dot = item.rfind('.');
            property.name = upper(dot == std::string_view::npos ? item : item.substr(dot + 1));
            first = false;
        } else {
            const std::size_t equals = item.find('=');
            const std::string key = upper(item.substr(0, equals));
            std::string value =
                equals == std::string_view::npos ? key : std::string(item.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            if (key == "QUOTED-PRINTABLE" ||
                (key == "ENCODING" && upper(value) == "QUOTED-PRINTABLE")) {
                property.quotedPrintable = true;
            } else if (key == "CHARSET" && !value.empty()) {
                property.charset = value;
            }
        }
        if (semicolon == std::string_view::npos) {
            break;
        }
        head = head.substr(semicolon + 1);
    }
    return property;
}

QString decodeValue(const Property& property) {
    std::string bytes = property.quotedPrintable
                            ? MailEncoding::decodeQuotedPrintable(property.value, false)
                            : property.value;
    std::optional<std::string_view> charset;
    if (property.charset) {
        charset = *property.charset;
    }
    return QString::fromStdString(MailEncoding::decodeText(bytes, charset));
}

// A value split at unescaped `separator` (";" for components, "," for
// lists), each part with its escapes resolved.
QStringList splitValue(const QString& value, QChar separator) {
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value[++i];
            if (next == QLatin1Char('n') || next == QLatin1Char('N')) {
                current += QLatin1Char('\n');
            } else {
                current += next;
            }
        } else if (c == separator) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

QString unescaped(const QString& value) {
    // No separator character can appear unescaped in a QString of this kind;
    // U+0000 never occurs in a decoded value.
    return splitValue(value, QChar(0)).join(QString());
}

} // namespace

std::vector<VCardContact> readVCards(std::string_view bytes) {
    std::vector<VCardContact> contacts;
    std::optional<VCardContact> current;
    int nesting = 0;
    forEachLogicalLine(bytes, [&](const std::string& line) {
        const auto property = parseProperty(line);
        if (!property) {
            return;
        }
        const bool vcard = upper(std::string_view(property->value).substr(0, 5)) == "VCARD";
        if (property->name == "BEGIN" && vcard) {
            if (nesting++ == 0) {
                current.emplace();
            }
            return;
        }
        if (property->name == "END" && vcard) {
            if (nesting > 0 && --nesting == 0 && current) {
                contacts.push_back(std::move(*current));
                current.reset();
            }
            return;
        }
        if (!current || nesting != 1) {
            return;
        }
        VCardContact& contact = *current;
        if (property->name == "N") {
            const QStringList parts = splitValue(decodeValue(*property), QLatin1Char(';'));
            contact.hasN = true;
            contact.family = parts.value(0);
            contact.given = parts.value(1);
            contact.middle = parts.value(2);
        } else if (property->name == "FN") {
            contact.formatted = unescaped(decodeValue(*property));
        } else if (property->name == "NICKNAME" && contact.nickname.isEmpty()) {
            contact.nickname = splitValue(decodeValue(*property), QLatin1Char(',')).value(0);
        } else if (property->name == "ORG" && contact.organization.isEmpty()) {
            contact.organization = splitValue(decodeValue(*property), QLatin1Char(';')).value(0);
        } else if (property->name == "EMAIL") {
            contact.emails << unescaped(decodeValue(*property));
        }
    });
    return contacts;
}

} // namespace qp
