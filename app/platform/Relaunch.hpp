#pragma once

namespace qp {

// Starts a new instance of this program with the same arguments, then quits
// this one whether or not the start succeeded.
void relaunchApp();

} // namespace qp
