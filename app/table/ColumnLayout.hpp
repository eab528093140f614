#pragma once

#include <QByteArray>
#include <map>
#include <optional>
#include <string>

namespace qp {

class Preferences;

// The user's column layout, stored as JSON under "tableColumns":
// {"from": {"visibility": "visible", "width": 190, "index": 3}, …}. Only ids
// of the table's columns are kept; a column without an entry is automatic.
struct ColumnLayout {
    enum class Visibility { automatic, visible, hidden };

    struct Column {
        Visibility visibility = Visibility::automatic;
        std::optional<int> width;       // set once the user resized it
        std::optional<int> visualIndex; // set once the user moved columns

        friend bool operator==(const Column&, const Column&) = default;
    };

    std::map<std::string, Column> columns;

    // Visible and hidden say so; automatic shows all but "mailbox" and "size".
    bool isColumnVisible(const std::string& id) const;
    // Never back to automatic.
    void setColumnVisible(const std::string& id, bool visible);

    QByteArray encode() const;
    // None for anything that is not such an object (the caller then uses the
    // empty layout and leaves the stored data alone until the next change).
    static std::optional<ColumnLayout> decode(const QByteArray& data);

    // The stored layout, or the empty one.
    static ColumnLayout load(const Preferences& preferences);
    void save(Preferences& preferences) const;

    friend bool operator==(const ColumnLayout&, const ColumnLayout&) = default;
};

} // namespace qp
