#pragma once

#include "app/shell/ModelCommands.hpp"
#include "app/window/DetailPane.hpp"

#include <QMainWindow>

namespace qp {

class AppModel;
class ContentView;
class WindowManager;

// The window with id "main": "Quillpost", at least 800 × 480, first
// 1180 × 720, holding the ContentView. Its menu bar is placed by the menu
// commands.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppModel& model, WindowManager& windows, ModelCommands commands,
               DetailPane::Factories detail, QWidget* parent = nullptr);

    ContentView* content() const { return content_; }

    static inline const QString title = QStringLiteral("Quillpost");
    static constexpr QSize minimumSize{800, 480};
    static constexpr QSize initialSize{1180, 720};

private:
    ContentView* content_;
};

} // namespace qp
