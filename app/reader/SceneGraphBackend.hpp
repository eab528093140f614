#pragma once

#include <string_view>

namespace qp::SceneGraphBackend {

// Where OpenGL draws on the CPU (no GPU: a virtual machine, a remote or bare X
// server), every frame of a web view would pass through that emulation twice,
// once in the engine and once when Qt Quick puts it on screen; Qt Quick's own
// software renderer draws the same frames for a fraction of the cost, and the
// engine then renders without OpenGL too. Chooses it there, unless the user
// chose a backend through Qt's environment. Call on the GUI thread after the
// application object exists and before the first web view; later calls do
// nothing.
void choose();

// Whether an OpenGL renderer, by the name it reports, draws in software.
bool drawsInSoftware(std::string_view renderer);

} // namespace qp::SceneGraphBackend
