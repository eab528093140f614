#pragma once

namespace qp {

// Registers the message view's URL schemes (the in-memory document scheme and
// the link scheme) with the web engine. Call once, before the application
// object is created.
void registerMessageSchemes();

} // namespace qp
