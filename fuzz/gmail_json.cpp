// Gmail answers are read from outside data: the readers may not crash, a
// document the selective reader keeps whole must equal the library's own
// parse, and a selection must keep exactly the members its paths name.
#include "gmail/GmailJSON.hpp"
#include "gmail/GmailProvider.hpp"
#include "util/Json.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qp::Json;

// The members of a fully parsed value that the paths select, built the plain
// recursive way (the value is at most maxDepth deep).
bool selected(const std::vector<std::string_view>& paths, const std::string& path, bool& whole) {
    bool kept = false;
    whole = false;
    for (const auto listed : paths) {
        if (listed == path || (listed.starts_with(path) && listed[path.size()] == '.')) {
            kept = true;
            whole = whole || listed == path;
        }
    }
    return kept;
}

Json pruned(const Json& value, const std::vector<std::string_view>& paths, const std::string& path,
            bool whole) {
    if (whole) {
        return value;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value) {
            out.push_back(pruned(element, paths, path, false));
        }
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [key, member] : value.items()) {
            const std::string childPath = path.empty() ? key : path + "." + key;
            bool childWhole = false;
            if (selected(paths, childPath, childWhole)) {
                out[key] = pruned(member, paths, childPath, childWhole);
            }
        }
        return out;
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    Json whole;
    bool read = false;
    try {
        whole = qp::json::parse(input);
        read = true;
    } catch (const qp::JsonDecodeError&) {
    }
    const Json reference = Json::parse(input, nullptr, false);
    if (!read) {
        return 0; // malformed, or deeper than the library would notice
    }
    if (reference.is_discarded() || whole != reference) {
        std::abort(); // read what the library refuses, or read it differently
    }

    const std::vector<std::vector<std::string_view>> selections = {
        {"labels.id", "labels.name", "labels.type", "labels.labelListVisibility"},
        {"id", "snippet", "internalDate", "sizeEstimate", "labelIds", "payload.mimeType",
         "payload.headers.name", "payload.headers.value"},
        {"history.messagesDeleted.message.id", "history.labelsAdded.message.id",
         "history.labelsAdded.labelIds", "history.labelsRemoved.message.id",
         "history.labelsRemoved.labelIds", "historyId", "nextPageToken"},
        {"a", "a.b", "a.b.c", "a.bc"},
        {},
    };
    for (const auto& paths : selections) {
        const Json kept = qp::json::parse(
            input, qp::json::Selection{paths, std::numeric_limits<std::size_t>::max()});
        if (kept != pruned(whole, paths, "", false)) {
            std::abort();
        }
    }

    try {
        const Json metadata = qp::gmailjson::readObject(
            input,
            {"id", "snippet", "internalDate", "sizeEstimate", "labelIds", "payload.mimeType",
             "payload.headers.name", "payload.headers.value"},
            qp::GmailProvider::Limits::metadataValues);
        const auto summary = qp::GmailProvider::summary(metadata, qp::UUID::random(), qp::Date{0});
        const double unix = summary.date.unixTime();
        if (!(unix > -1e13 && unix < 1e13)) {
            std::abort(); // a date no table can show
        }
    } catch (const qp::JsonDecodeError&) {
    }
    return 0;
}
