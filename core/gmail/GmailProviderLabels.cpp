// User labels: listing (with the label-name map), creating with missing
// parents, renaming with nested labels, deleting.
#include "gmail/GmailJSON.hpp"
#include "gmail/GmailPath.hpp"
#include "gmail/GmailProvider.hpp"
#include "model/MailError.hpp"
#include "util/Json.hpp"
#include "util/LocalizedOrder.hpp"
#include "util/UnicodeText.hpp"

#include <algorithm>
#include <map>

namespace qp {

namespace {

// Shown is false only for labelListVisibility "labelHide"; a missing visibility counts as shown.
struct LabelRecord {
    std::string id;
    std::string name;
    bool shown = true;
};

// Keeps only user labels with both an id and a name, in the answer's order. Id and name are moved
// out of the answer with take, while type and visibility are read in place.
std::vector<LabelRecord> labelRecords(std::string_view body) {
    Json answer = gmailjson::readObject(
        body, {"labels.id", "labels.name", "labels.type", "labels.labelListVisibility"});
    std::vector<LabelRecord> records;
    for (Json* label : gmailjson::objects(answer, "labels", true)) {
        auto id = gmailjson::take(*label, "id");
        auto name = gmailjson::take(*label, "name");
        if (!id || !name || gmailjson::text(*label, "type") != "user") {
            continue;
        }
        records.push_back({std::move(*id), std::move(*name),
                           gmailjson::text(*label, "labelListVisibility") != "labelHide"});
    }
    return records;
}

std::string labelPath(const std::string& id) {
    return "labels/" + gmailpath::segment(id);
}

} // namespace

std::string GmailProvider::normalizedLabelName(std::string_view name) {
    std::string joined;
    std::size_t start = 0;
    // Using <= visits the piece after the last "/" as well; start passes the end only after it. "
    // Work / /Projects/ " gives pieces "Work", "", "Projects" and "", and so "Work/Projects".
    while (start <= name.size()) {
        const auto end = std::min(name.find('/', start), name.size());
        const auto piece = text::trimmedSpacesAndTabsView(name.substr(start, end - start));
        if (!piece.empty()) {
            if (!joined.empty()) {
                joined += '/';
            }
            joined += piece;
        }
        start = end + 1;
    }
    if (joined.empty()) {
        throw MailError::unsupported("Please enter a name.");
    }
    return joined;
}

std::vector<MailLabel> GmailProvider::listLabels() {
    const auto records = labelRecords(api_.request(AuthorizedAPI::Call("labels")));
    std::map<std::string, std::string> names;
    std::vector<MailLabel> shown;
    for (const auto& record : records) {
        names.emplace(record.id, record.name); // a repeated id: the first counts
        if (record.shown) {
            shown.push_back(MailLabel{record.id, record.name});
        }
    }
    labelNames_->replace(std::move(names));
    // The order of a file browser: a 9 before a 10, letter case ignored.
    const text::LocalizedOrder order;
    // A stable sort, so labels the order ranks equal keep the server's order.
    std::stable_sort(shown.begin(), shown.end(),
                     [&](const MailLabel& a, const MailLabel& b) { return order(a.path, b.path); });
    return shown;
}

std::vector<MailLabel> GmailProvider::allLabels() {
    std::vector<MailLabel> labels;
    for (auto& record : labelRecords(api_.request(AuthorizedAPI::Call("labels")))) {
        labels.push_back(MailLabel{std::move(record.id), std::move(record.name)});
    }
    return labels;
}

MailLabel GmailProvider::createLabel(const std::string& path) {
    const std::string name = normalizedLabelName(path);
    std::map<std::string, MailLabel> lookup;
    // Keyed by lowercased path, so a label that differs only in letter case counts as existing; of
    // two such labels, the first in the answer is kept.
    for (auto& label : allLabels()) {
        lookup.emplace(text::lowercased(label.path), std::move(label));
    }
    if (const auto it = lookup.find(text::lowercased(name)); it != lookup.end()) {
        // An existing match is returned with its own spelling, and no request is made.
        return it->second;
    }
    std::optional<MailLabel> created;
    std::string prefix;
    std::size_t start = 0;
    // Walks each prefix from the top level down. For "a/b/c" with only "A" existing, it creates
    // "a/b" and then "a/b/c". New levels take the caller's letter case.
    while (start <= name.size()) {
        const auto end = std::min(name.find('/', start), name.size());
        prefix = name.substr(0, end);
        start = end + 1;
        const std::string key = text::lowercased(prefix);
        if (lookup.contains(key)) {
            continue; // an existing ancestor, in whatever letter case
        }
        Json body = Json::object();
        body["name"] = prefix;
        body["labelListVisibility"] = "labelShow";
        body["messageListVisibility"] = "show";
        AuthorizedAPI::Call call("labels", "POST");
        call.json = &body;
        const Json answer = gmailjson::readObject(api_.request(call), {"id"});
        auto id = gmailjson::text(answer, "id");
        if (!id) {
            throw MailError::protocolError("Gmail didn't return the new label.");
        }
        created = MailLabel{std::move(*id), prefix};
        // Each new level joins the lookup; only levels missing from it are created.
        lookup.emplace(key, *created);
    }
    // The full name was not in the lookup, so its last level was created.
    return *created;
}

MailLabel GmailProvider::renameLabel(const MailLabel& label, const std::string& newPath) {
    const std::string name = normalizedLabelName(newPath);
    std::vector<MailLabel> nested;
    for (auto& existing : allLabels()) {
        // Nested labels are matched by path plus "/", case-sensitively, so renaming "Work" catches
        // "Work/x" but not "Workshop" or "work/x".
        if (existing.path.starts_with(label.path + "/")) {
            nested.push_back(std::move(existing));
        }
    }
    auto rename = [&](const std::string& id, const std::string& to) {
        Json body = Json::object();
        body["name"] = to;
        AuthorizedAPI::Call call(labelPath(id), "PATCH");
        call.json = &body;
        gmailjson::readObject(api_.request(call), {});
    };
    // The label itself is renamed first, then each nested label in the answer's order. A failure
    // partway leaves the earlier renames in place.
    rename(label.id, name);
    for (const auto& child : nested) {
        // The old prefix is swapped for the new name: "Work/x" under a rename of "Work" to "Job"
        // becomes "Job/x".
        rename(child.id, name + child.path.substr(label.path.size()));
    }
    return MailLabel{label.id, name};
}

void GmailProvider::deleteLabel(const MailLabel& label) {
    // The answer is not read, and the label-name map keeps the old entry until the next listing.
    api_.request(AuthorizedAPI::Call(labelPath(label.id), "DELETE"));
}

} // namespace qp
