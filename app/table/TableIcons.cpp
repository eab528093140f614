#include "TableIcons.hpp"

#include <QtGlobal>

// Resources of a static library are linked in only when referenced.
static void initTableIcons() {
    Q_INIT_RESOURCE(table_icons);
}

namespace qp {

void registerTableIcons() {
    static const bool done = (initTableIcons(), true);
    (void)done;
}

} // namespace qp
