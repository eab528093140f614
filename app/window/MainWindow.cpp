/*
 * Sets the main window's title, icon, minimum and initial size from the header's constants, and
 * makes a ContentView, built from the given model, window manager, commands and factories, its
 * central widget.
 */
#include "app/window/MainWindow.hpp"

#include "app/shell/Icons.hpp"
#include "app/window/ContentView.hpp"

namespace qp {

MainWindow::MainWindow(AppModel& model, WindowManager& windows, ModelCommands commands,
                       DetailPane::Factories detail, QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(title);
    setWindowIcon(applicationIcon());
    setMinimumSize(minimumSize);
    resize(initialSize);
    content_ = new ContentView(model, windows, std::move(commands), std::move(detail), this);
    setCentralWidget(content_);
}

} // namespace qp
