#pragma once

#include <QString>

class QWidget;

namespace qp {

// Milliseconds since this process started (the kernel's start time of the
// process, so the dynamic loader and static initialisers count too).
double millisecondsSinceProcessStart();

// For the start-up benchmark and the smoke run (QP_PROBE_DIR): when `window`
// has painted for the first time, writes "startup-ms.txt" (the time since the
// process started) and "window.png" (the window's grab) into `directory` and
// quits the application with 0 (2 when the files cannot be written).
void installStartupProbe(QWidget& window, const QString& directory);

} // namespace qp
