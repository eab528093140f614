#pragma once

#include "html/LinkRecord.hpp"
#include "util/URL.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// What we do about the links of a message: strip tracking parameters before a
// link is shown or opened, and say why a link may not lead where it seems to.
namespace qp::LinkCleaner {

// One reason to doubt a link.
struct Warning {
    enum class Kind {
        mismatchedText, // shows or carries one site name, leads to another host
        punycode,       // the host has an internationalised ("xn--") label
        ipAddress,      // the host is a number, not a name
        insecure,       // plain http
    };

    Kind kind = Kind::insecure;
    std::string shown;  // mismatchedText: the site name the link shows
    std::string actual; // mismatchedText: the host it leads to
    std::string host;   // punycode, ipAddress

    static Warning mismatchedText(std::string shown, std::string actual);
    static Warning punycode(std::string host);
    static Warning ipAddress(std::string host);
    static Warning insecure();

    // The sentence shown to the user.
    std::string message() const;
    // Everything but plain http.
    bool isSerious() const { return kind != Kind::insecure; }

    bool operator==(const Warning&) const = default;
};

// Query parameters removed besides those starting with "utm_", "pk_", "mtm_".
const std::unordered_set<std::string_view>& trackingParameters();
// Second-level labels under which a two-letter country code makes a
// registrable domain three labels long ("example.co.uk").
const std::unordered_set<std::string_view>& secondLevelLabels();

// The URL without its tracking parameters; the same URL (the same text) when
// it has none, and without "?" when nothing else was left.
URL clean(const URL& url);

// The reasons why a link may be deceptive, in a fixed order. Only http and
// https links are judged.
std::vector<Warning> warnings(const LinkRecord& link);

bool isTrackingParameter(std::string_view name);
// A host with ":" (IPv6) or whose last label is not all letters (IPv4, and
// anything else a registrar would not hand out as a top-level domain).
bool isIPAddress(std::string_view host);
// The host that a link's text shows, when the text reads as a site name. The
// text is taken as a reader sees it: compatibility forms folded (NFKC), the
// ideographic full stops made dots, invisible and bidirectional formatting
// characters dropped, and the punctuation and quotes around it trimmed.
std::optional<std::string> hostShownInText(std::string_view text);
// The last two labels of a host, or three under a known second-level label
// with a two-letter country code. A short fixed rule rather than the public
// suffix list: it only decides whether two hosts plainly name one site.
std::string registrableDomain(std::string_view host);

} // namespace qp::LinkCleaner
