/*
 * Converts an account's cached mailbox summaries, and separately its last mailbox listing, to and
 * from JSON bytes for the encrypted cache, and trims summaries to a cap by date. encode writes
 * text piece by piece into one byte vector; decode parses the whole document and turns any parse
 * or shape failure into no result. trim is meant to run before a save so the snapshot stays
 * bounded.
 */
#include "imapprovider/IMAPBox.hpp"

#include "imap/IMAPValue.hpp"
#include "util/Json.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

namespace qp::imapsnapshot {

std::vector<std::uint8_t> encode(const IMAPBoxes& boxes) {
    // Written summary by summary, straight into the bytes returned: a
    // document tree of the whole snapshot, or a text copied out at the end,
    // costs as much again as the snapshot at every save.
    std::vector<std::uint8_t> out;
    const auto put = [&out](std::string_view text) {
        out.insert(out.end(), text.begin(), text.end());
    };
    put("{");
    // Empty for the first box and "," afterwards, so no separator leads or trails.
    std::string_view boxSeparator;
    for (const auto& [name, box] : boxes) {
        put(boxSeparator);
        boxSeparator = ",";
        // Dumping a Json string quotes and escapes the raw server name, so any mailbox name stays
        // valid JSON.
        put(Json(name).dump());
        put(":{\"uidValidity\":");
        put(std::to_string(box.uidValidity));
        put(",\"messages\":{");
        std::string_view separator;
        for (const auto& [uid, summary] : box.messages) {
            put(separator);
            separator = ",";
            put("\"");
            // JSON member names must be strings, so the UID is written in decimal inside quotes;
            // decode parses it back.
            put(std::to_string(uid));
            put("\":");
            put(summary.toJson().dump());
        }
        put("}");
        // An unknown total is left out, not written as null, so decode sees the member as absent.
        if (box.total) {
            put(",\"total\":");
            put(std::to_string(*box.total));
        }
        put("}");
    }
    put("}");
    return out;
}

std::optional<IMAPBoxes> decode(const std::vector<std::uint8_t>& data) {
    try {
        const Json top =
            json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        json::requireObject(top, "snapshot");
        IMAPBoxes boxes;
        for (const auto& [name, entry] : top.items()) {
            json::requireObject(entry, "box");
            IMAPBox box;
            box.uidValidity = json::requireInt64(entry, "uidValidity");
            const Json& messages =
                json::requireObject(json::require(entry, "messages"), "messages");
            for (const auto& [key, summary] : messages.items()) {
                // The member name is read back as an IMAP atom's integer; one name that is not a
                // number rejects the whole snapshot, not just that message.
                const auto uid = IMAPValue::atom(key).integer();
                if (!uid) {
                    return std::nullopt;
                }
                box.messages[*uid] = MessageSummary::fromJson(summary);
            }
            // Absent in snapshots written before it was kept.
            if (entry.contains("total")) {
                const std::int64_t total = json::requireInt64(entry, "total");
                // A negative total is dropped and the box keeps no total, as if it had never been
                // listed whole.
                if (total >= 0) {
                    box.total = total;
                }
            }
            boxes[name] = std::move(box);
        }
        return boxes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::uint8_t> encodeMailboxes(const std::vector<IMAPClient::ListedMailbox>& mailboxes) {
    Json list = Json::array();
    for (const auto& mailbox : mailboxes) {
        Json entry = Json::object();
        entry["name"] = mailbox.name;
        entry["attributes"] = mailbox.attributes;
        // A mailbox without a delimiter is stored as null, which optionalString reads back as
        // none.
        entry["delimiter"] = mailbox.delimiter ? Json(*mailbox.delimiter) : Json(nullptr);
        list.push_back(std::move(entry));
    }
    const std::string text = list.dump();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::optional<std::vector<IMAPClient::ListedMailbox>>
decodeMailboxes(const std::vector<std::uint8_t>& data) {
    try {
        const Json list =
            json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        // Anything but a top-level array is not a stored list.
        if (!list.is_array()) {
            return std::nullopt;
        }
        std::vector<IMAPClient::ListedMailbox> mailboxes;
        for (const auto& entry : list) {
            json::requireObject(entry, "mailbox");
            IMAPClient::ListedMailbox mailbox;
            mailbox.name = json::requireString(entry, "name");
            for (const auto& attribute : json::requireArray(entry, "attributes")) {
                mailbox.attributes.insert(json::asString(attribute, "attributes"));
            }
            mailbox.delimiter = json::optionalString(entry, "delimiter");
            mailboxes.push_back(std::move(mailbox));
        }
        return mailboxes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool trim(IMAPBoxes& boxes, std::size_t cap) {
    std::vector<Date> dates;
    for (const auto& [name, box] : boxes) {
        for (const auto& [uid, summary] : box.messages) {
            dates.push_back(summary.date);
        }
    }
    // A cap of 0 disables trimming, and at or under the cap nothing is dropped.
    if (dates.size() <= cap || cap == 0) {
        return false;
    }
    // The cap-th newest date: everything dated before it goes.
    const auto cut = dates.begin() + static_cast<std::ptrdiff_t>(cap - 1);
    std::nth_element(dates.begin(), cut, dates.end(), std::greater<>());
    const Date cutOff = *cut;
    bool dropped = false;
    for (auto& [name, box] : boxes) {
        // erase_if's count tells whether this box lost any summary; boxes emptied by it stay in
        // the map.
        dropped |= std::erase_if(box.messages,
                                 [&](const auto& entry) { return entry.second.date < cutOff; }) > 0;
    }
    return dropped;
}

} // namespace qp::imapsnapshot
