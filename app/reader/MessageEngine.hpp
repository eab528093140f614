#pragma once

namespace qp {

// Sets the web engine up for the message view: its URL schemes and the
// engine's switches. Call once, before the application object is created.
void prepareMessageEngine();

} // namespace qp
