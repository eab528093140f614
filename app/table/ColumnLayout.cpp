/*
 * Converts a ColumnLayout to and from the JSON kept in the preferences under one key, and answers
 * whether a column shows. decode is all-or-nothing: any malformed entry discards the whole stored
 * layout. Entries for ids that columnInfo does not know are dropped quietly. load falls back to
 * the empty layout, where every column is automatic. setColumnVisible writes only visible or
 * hidden, and save writes the whole map back under the same key.
 */
#include "ColumnLayout.hpp"

#include "MessageColumns.hpp"
#include "app/model/Preferences.hpp"
#include "util/Json.hpp"

namespace qp {

namespace {

const char* const tableColumnsKey = "tableColumns";

// Automatic falls out of the switch to the final return, so any value outside the three cases is
// also written as "automatic".
const char* visibilityText(ColumnLayout::Visibility visibility) {
    switch (visibility) {
    case ColumnLayout::Visibility::visible:
        return "visible";
    case ColumnLayout::Visibility::hidden:
        return "hidden";
    case ColumnLayout::Visibility::automatic:
        break;
    }
    return "automatic";
}

// This is the exact inverse of visibilityText. Any other text, including a different case such as
// "Visible", gives none, and decode then rejects the whole layout.
std::optional<ColumnLayout::Visibility> visibilityFrom(const std::string& text) {
    if (text == "automatic") {
        return ColumnLayout::Visibility::automatic;
    }
    if (text == "visible") {
        return ColumnLayout::Visibility::visible;
    }
    if (text == "hidden") {
        return ColumnLayout::Visibility::hidden;
    }
    return std::nullopt;
}

// Widths and positions far outside any screen are corruption, not a layout.
constexpr int maxStoredWidth = 10000;

} // namespace

// A column without an entry counts as automatic. Automatic defers to the column's shownByDefault,
// and an id with no column info is treated as visible.
bool ColumnLayout::isColumnVisible(const std::string& id) const {
    const auto found = columns.find(id);
    const Visibility visibility =
        found == columns.end() ? Visibility::automatic : found->second.visibility;
    switch (visibility) {
    case Visibility::visible:
        return true;
    case Visibility::hidden:
        return false;
    case Visibility::automatic:
        break;
    }
    const MessageColumnInfo* info = columnInfo(id);
    return info ? info->shownByDefault : true;
}

void ColumnLayout::setColumnVisible(const std::string& id, bool visible) {
    // operator[] creates the entry if it is missing and leaves any stored width and index as they
    // were.
    columns[id].visibility = visible ? Visibility::visible : Visibility::hidden;
}

// Unset width and index are left out. Keys follow the map's sorted order, e.g.
// {"from":{"visibility":"hidden","width":190}}.
QByteArray ColumnLayout::encode() const {
    Json json = Json::object();
    for (const auto& [id, column] : columns) {
        Json entry = Json::object();
        entry["visibility"] = visibilityText(column.visibility);
        if (column.width) {
            entry["width"] = *column.width;
        }
        if (column.visualIndex) {
            entry["index"] = *column.visualIndex;
        }
        json[id] = std::move(entry);
    }
    return QByteArray::fromStdString(json.dump());
}

std::optional<ColumnLayout> ColumnLayout::decode(const QByteArray& data) {
    Json json;
    try {
        // Only JsonDecodeError is caught, so text that does not parse gives none instead of
        // throwing.
        json = json::parse(data.toStdString());
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
    if (!json.is_object()) {
        return std::nullopt;
    }
    ColumnLayout layout;
    for (const auto& [id, entry] : json.items()) {
        if (!entry.is_object()) {
            return std::nullopt;
        }
        Column column;
        const auto visibility = entry.find("visibility");
        if (visibility == entry.end() || !visibility->is_string()) {
            return std::nullopt;
        }
        const auto parsed = visibilityFrom(visibility->get<std::string>());
        if (!parsed) {
            return std::nullopt;
        }
        column.visibility = *parsed;
        // Width and index share the same bound of 0 to maxStoredWidth. For example, "index": 12000
        // or "width": -1 rejects the entire layout, not just that column.
        for (const auto& [key, slot] :
             {std::pair{"width", &column.width}, std::pair{"index", &column.visualIndex}}) {
            const auto value = entry.find(key);
            if (value == entry.end()) {
                continue;
            }
            if (!value->is_number_integer() || value->get<long long>() < 0 ||
                value->get<long long>() > maxStoredWidth) {
                return std::nullopt;
            }
            *slot = static_cast<int>(value->get<long long>());
        }
        // Unknown ids are validated like the rest but are not kept, so they vanish at the next
        // save.
        if (columnInfo(id)) {
            layout.columns[id] = column;
        }
    }
    return layout;
}

ColumnLayout ColumnLayout::load(const Preferences& preferences) {
    // Missing or corrupt data yields the default layout. Nothing is written back here.
    return decode(preferences.data(tableColumnsKey)).value_or(ColumnLayout{});
}

void ColumnLayout::save(Preferences& preferences) const {
    preferences.setValue(tableColumnsKey, encode());
}

} // namespace qp
