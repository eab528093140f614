#pragma once

// Finding the compose window the app opened, for the window walks.

#include "app/compose/ComposeView.hpp"

#include <QApplication>
#include <QWidget>

namespace qp::test {

// The shown top-level window holding a compose view (the last one listed, if
// several); none when there is none.
inline QWidget* shownComposeWindow() {
    QWidget* compose = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->findChild<ComposeView*>()) {
            compose = top;
        }
    }
    return compose;
}

} // namespace qp::test
