#pragma once

// Typing as a keyboard does, into whichever window has the focus now, for the
// window walks.

#include <QGuiApplication>
#include <QString>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace qp::test {

inline void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWindow* focused = QGuiApplication::focusWindow();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, key, modifiers);
}

inline void typeText(const QString& text) {
    for (const QChar c : text) {
        QWindow* focused = QGuiApplication::focusWindow();
        ASSERT_NE(focused, nullptr);
        QTest::sendKeyEvent(QTest::KeyAction::Click, focused, Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
    }
}

} // namespace qp::test
