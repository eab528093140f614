/*
 * Decodes one FETCH response's item list into an IMAPFetch by pairing each name with the value
 * after it, and finds the fetched body among the items kept by name.
 */
#include "imap/IMAPFetch.hpp"

#include "imap/IMAPResponse.hpp"

namespace qp {

IMAPFetch IMAPFetch::from(const std::vector<IMAPValue>& elements) {
    IMAPFetch fetch;
    for (std::size_t i = 0; i + 1 < elements.size(); i += 2) {
        const std::string name = imapUpper(elements[i].text().value_or(""));
        const IMAPValue& value = elements[i + 1];
        if (name == "UID") {
            fetch.uid = value.integer();
        } else if (name == "FLAGS") {
            fetch.flags.clear();
            fetch.hasFlags = true;
            for (const auto& flag : value.items()) {
                if (auto text = flag.text()) {
                    fetch.flags.push_back(std::move(*text));
                }
            }
        } else if (name == "INTERNALDATE") {
            fetch.internalDate = value.text();
        } else {
            // Other items are keyed by upper-cased name, for example "RFC822.SIZE" or
            // "BODY[HEADER]".
            fetch.items.insert_or_assign(name, value);
        }
    }
    return fetch;
}

std::optional<std::string> IMAPFetch::body() const {
    // The map is ordered, so keys beginning "BODY[" are adjacent from lower_bound onwards. The
    // first one is returned: with "BODY[]" and "BODY[TEXT]", "BODY[]".
    for (auto it = items.lower_bound("BODY["); it != items.end(); ++it) {
        if (it->first.rfind("BODY[", 0) != 0) {
            break;
        }
        return it->second.data();
    }
    return std::nullopt;
}

} // namespace qp
