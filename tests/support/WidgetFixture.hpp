#pragma once

// Widget tests on the offscreen platform over the real AppModel: the
// application-model tests' scripted providers and in-memory credentials
// (ModelFixture), a temporary settings file, XDG folders of the test's own,
// a WindowManager, model commands that record what the windows start, a stub
// reader, and helpers that find an open dialog and press its buttons by role.
// Programs using it run under tests/peers/with-keyring.sh (cache keys live in
// the keyring) with AppTestMain.cpp built with QP_TEST_GUI.

#include "app/shell/ModelCommands.hpp"
#include "app/shell/WindowManager.hpp"
#include "app_model/ModelFixture.hpp"
#include "support/EventLoopWait.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qp::test {

// The visible dialogs, newest last.
inline std::vector<QDialog*> openDialogs() {
    std::vector<QDialog*> out;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
            out.push_back(dialog);
        }
    }
    return out;
}

// Waits (up to 5 s) for a visible dialog that `match` accepts (any when none
// is given) and returns it; null when none came.
inline QDialog* waitForDialog(const std::function<bool(QDialog*)>& match = {}) {
    QDialog* found = nullptr;
    (void)waitUntil(
        [&] {
            for (QDialog* dialog : openDialogs()) {
                if (!match || match(dialog)) {
                    found = dialog;
                    return true;
                }
            }
            return false;
        },
        5000);
    return found;
}

// The dialog's buttons in `role` (a QMessageBox's roles are the same values).
inline std::vector<QAbstractButton*> buttonsInRole(QDialog& dialog,
                                                   QDialogButtonBox::ButtonRole role) {
    std::vector<QAbstractButton*> out;
    for (QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == role) {
                out.push_back(button);
            }
        }
    }
    return out;
}

// Clicks the dialog's first button in `role` with the mouse; false when there
// is none or it is disabled.
inline bool pressButton(QDialog& dialog, QDialogButtonBox::ButtonRole role) {
    const auto buttons = buttonsInRole(dialog, role);
    if (buttons.empty() || !buttons.front()->isEnabled()) {
        return false;
    }
    QTest::mouseClick(buttons.front(), Qt::LeftButton);
    return true;
}

// What the windows handed to the model through recording commands.
struct RecordedCommands {
    std::vector<std::pair<LabelEdit, std::string>> commits;
    std::vector<LabelDeletion> deletions;
    std::vector<ProviderKind> signIns;
};

// Stands in for the reader: a label naming the message it was made for.
inline QWidget* stubReader(const std::string& messageID, QWidget* parent) {
    auto* reader = new QLabel(QString::fromStdString(messageID), parent);
    reader->setObjectName(QStringLiteral("stub-reader"));
    return reader;
}

class WidgetFixture : public ModelFixture {
public:
    WidgetFixture() {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
            const auto path = folder.path() / name;
            std::filesystem::create_directories(path);
            qputenv(name, QByteArray::fromStdString(path.string()));
        }
    }

    void TearDown() override {
        windows.reset();
        // Parentless windows the test made; children go with their parents.
        std::vector<QPointer<QWidget>> windowsLeft;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->parentWidget()) {
                windowsLeft.emplace_back(widget);
            }
        }
        for (const auto& widget : windowsLeft) {
            delete widget.data();
        }
        ModelFixture::TearDown();
    }

    // Starts the model (ModelFixture::start) and the window manager.
    void start() {
        ModelFixture::start();
        windows = std::make_unique<WindowManager>(*model);
        commands = ModelCommands::forModel(*model);
        commands.commitLabelEdit = [this](const LabelEdit& edit, const std::string& name) {
            recorded.commits.emplace_back(edit, name);
        };
        commands.deleteLabel = [this](const LabelDeletion& deletion) {
            recorded.deletions.push_back(deletion);
        };
        commands.signIn = [this](ProviderKind kind) {
            recorded.signIns.push_back(kind);
        };
    }

    std::unique_ptr<WindowManager> windows;
    ModelCommands commands;
    RecordedCommands recorded;
};

} // namespace qp::test
