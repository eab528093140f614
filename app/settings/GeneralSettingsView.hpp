#pragma once

#include "app/settings/SettingsCommands.hpp"

#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;

namespace qp {

class AppModel;
class Preferences;

// The General tab: accent colour (with the restart notice and alert), the
// badge, the page size, the check interval, the sending account, preview
// text and single-key shortcuts. Controls write the preference at once;
// their side effects hang only on user signals, so showing the tab or a
// change made elsewhere runs none.
class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentHeight = 540;
    static inline const QString restartTitle =
        QStringLiteral("Restart Quillpost to change the accent color?");
    static inline const QString restartMessage =
        QStringLiteral("Quillpost applies its accent color when it opens. Open New Message "
                       "windows are closed first; if one has changes, it asks whether to save "
                       "them, and Quillpost doesn't restart yet.");

    GeneralSettingsView(AppModel& model, SettingsCommands commands, QWidget* parent = nullptr);

    // Whether the restart notice row is shown (stored accent differs from the
    // one the application started with).
    bool restartNoticeShown() const;

private:
    void buildDefaultAccounts();
    void showPreferences();
    void accentChosen(int index);
    void pageSizeChosen(int size);

    QPointer<AppModel> model_;
    SettingsCommands commands_;
    Preferences& preferences_;

    QComboBox* accent_;
    QWidget* notice_;
    QCheckBox* badge_;
    QButtonGroup* pageSizes_;
    QComboBox* refresh_;
    QComboBox* defaultAccount_;
    QCheckBox* preview_;
    QCheckBox* shortcuts_;
    QPointer<QMessageBox> restartAlert_;
};

} // namespace qp
