#pragma once

namespace qp {

// Makes the message list's bundled fallback symbols (star.fill, paperclip,
// chevron.right, circle.fill) known to symbolIcon. Safe to call repeatedly.
void registerTableIcons();

} // namespace qp
