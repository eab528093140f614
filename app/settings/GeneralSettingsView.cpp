/*
 * Builds the General settings tab and binds its controls to Preferences and AppModel. Each
 * control's user signal writes one preference key and, where the setting drives running behaviour,
 * asks the model to act: update the dock badge, restart the refresh loop or reload the first page.
 * showPreferences pulls every stored value back into the controls whenever Preferences::changed
 * fires, and buildDefaultAccounts rebuilds the sending-account list on AppModel::accountsChanged.
 * A chosen accent is compared with the accent the application launched with to decide whether the
 * restart notice and alert are shown.
 */
#include "app/settings/GeneralSettingsView.hpp"

#include "app/model/AccentChoice.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Preferences.hpp"
#include "app/settings/SettingsForm.hpp"
#include "app/shell/Alerts.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

namespace qp {

namespace {

// The page sizes double as the button group's ids, so idClicked hands pageSizeChosen the size
// itself.
constexpr std::array<int, 3> pageSizeChoices = {25, 50, 100};

struct RefreshChoice {
    const char* title;
    int minutes;
};
// The minutes are the values stored under refreshMinutes; the entry titled "Manually" stores 0.
constexpr std::array<RefreshChoice, 5> refreshChoices = {{{"Every minute", 1},
                                                          {"Every 5 minutes", 5},
                                                          {"Every 15 minutes", 15},
                                                          {"Every 30 minutes", 30},
                                                          {"Manually", 0}}};

} // namespace

GeneralSettingsView::GeneralSettingsView(AppModel& model, SettingsCommands commands,
                                         QWidget* parent)
    : QWidget(parent), model_(&model), commands_(std::move(commands)),
      preferences_(model.preferences()) {
    setFixedHeight(contentHeight);

    accent_ = new QComboBox(this);
    for (const AccentChoice choice : accentChoice::allCases) {
        // Each item shows the title and carries the raw value, which is what is stored under
        // "accent" and matched by findData in showPreferences.
        accent_->addItem(QString::fromUtf8(accentChoice::title(choice).data(),
                                           qsizetype(accentChoice::title(choice).size())),
                         QString::fromUtf8(accentChoice::rawValue(choice).data(),
                                           qsizetype(accentChoice::rawValue(choice).size())));
    }
    // The notice row is shown only while the stored accent differs from the launch accent;
    // showPreferences sets its visibility on every reload.
    notice_ = new QWidget(this);
    auto* noticeLayout = new QHBoxLayout(notice_);
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    auto* noticeText = new QLabel(
        QStringLiteral("The new accent color is used after Quillpost restarts."), notice_);
    noticeText->setForegroundRole(QPalette::PlaceholderText);
    auto* restartNow = new QPushButton(QStringLiteral("Restart Now"), notice_);
    noticeLayout->addWidget(noticeText);
    noticeLayout->addStretch(1);
    noticeLayout->addWidget(restartNow);
    badge_ = new QCheckBox(QStringLiteral("Show unread count on the dock or task bar icon"), this);

    auto* appearance = new QFormLayout;
    appearance->addRow(QStringLiteral("Accent color:"), accent_);
    appearance->addRow(notice_);
    appearance->addRow(badge_);

    auto* pageRow = new QHBoxLayout;
    pageRow->setSpacing(0);
    // The buttons are checkable and the group is exclusive, so clicking one unchecks the others.
    pageSizes_ = new QButtonGroup(this);
    for (const int size : pageSizeChoices) {
        auto* button = new QPushButton(QString::number(size), this);
        button->setCheckable(true);
        // The id is the page size, for example the "50" button has id 50.
        pageSizes_->addButton(button, size);
        pageRow->addWidget(button);
    }
    pageRow->addStretch(1);
    refresh_ = new QComboBox(this);
    for (const RefreshChoice& choice : refreshChoices) {
        refresh_->addItem(QString::fromUtf8(choice.title), choice.minutes);
    }
    defaultAccount_ = new QComboBox(this);
    // The combo widens to fit the longest address in the list.
    defaultAccount_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    preview_ = new QCheckBox(QStringLiteral("Show message preview in list"), this);
    shortcuts_ = new QCheckBox(QStringLiteral("Use Gmail keyboard shortcuts"), this);

    auto* mail = new QFormLayout;
    mail->addRow(QStringLiteral("Messages per page:"), pageRow);
    mail->addRow(QStringLiteral("Check for new messages:"), refresh_);
    mail->addRow(QStringLiteral("Send new messages from:"), defaultAccount_);
    mail->addRow(preview_);
    mail->addRow(shortcuts_);
    mail->addRow(settingsForm::caption(
        QStringLiteral("j / k next and previous, o open, e archive, # delete, s star, Shift+U "
                       "read/unread, c compose, u back."),
        this));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(settingsForm::section(
        QStringLiteral("Appearance"), appearance,
        QStringLiteral("System Accent Color uses the highlight color of your desktop theme."),
        this));
    layout->addWidget(settingsForm::section(QStringLiteral("Mail"), mail, QString(), this));
    layout->addStretch(1);

    // User signals only: loading values into the controls runs nothing.
    connect(accent_, &QComboBox::activated, this, &GeneralSettingsView::accentChosen);
    // The relaunch command may be empty; the button then does nothing.
    connect(restartNow, &QPushButton::clicked, this, [this] {
        if (commands_.relaunch) {
            commands_.relaunch();
        }
    });
    connect(badge_, &QCheckBox::clicked, this, [this](bool on) {
        preferences_.setValue(QStringLiteral("showDockBadge"), on);
        // The value is stored before updateDockBadge is called, so the model is asked to update
        // after the new setting is in place.
        if (model_) {
            model_->updateDockBadge();
        }
    });
    connect(pageSizes_, &QButtonGroup::idClicked, this, &GeneralSettingsView::pageSizeChosen);
    connect(refresh_, &QComboBox::activated, this, [this](int index) {
        preferences_.setValue(QStringLiteral("refreshMinutes"), refresh_->itemData(index).toInt());
        if (model_) {
            // startRefreshLoop runs after the new minutes are stored.
            model_->startRefreshLoop();
        }
    });
    connect(defaultAccount_, &QComboBox::activated, this, [this](int index) {
        // Index 0 carries an empty string, so choosing "Account of selected mailbox" stores an
        // empty defaultAccountID.
        preferences_.setValue(QStringLiteral("defaultAccountID"),
                              defaultAccount_->itemData(index).toString());
    });
    connect(preview_, &QCheckBox::clicked, this,
            [this](bool on) { preferences_.setValue(QStringLiteral("showPreview"), on); });
    connect(shortcuts_, &QCheckBox::clicked, this,
            [this](bool on) { preferences_.setValue(QStringLiteral("gmailShortcuts"), on); });

    // Any preference change, including the ones written by this view, reloads every control.
    connect(&preferences_, &Preferences::changed, this, &GeneralSettingsView::showPreferences);
    connect(&model, &AppModel::accountsChanged, this, &GeneralSettingsView::buildDefaultAccounts);
    // The account list is filled before showPreferences, so findData can find the stored account
    // id.
    buildDefaultAccounts();
    showPreferences();
}

bool GeneralSettingsView::restartNoticeShown() const {
    const QString stored = preferences_.text(QStringLiteral("accent"));
    const auto launch = accentChoice::rawValue(preferences_.launchAccentChoice());
    // For example, picking a new accent shows the notice, and picking the launch accent again
    // hides it.
    return stored.toStdString() != launch;
}

void GeneralSettingsView::buildDefaultAccounts() {
    // Clearing and refilling drops the selection, so it is restored from the stored id at the end;
    // an id of an account no longer listed matches nothing and leaves the combo at index -1.
    defaultAccount_->clear();
    defaultAccount_->addItem(QStringLiteral("Account of selected mailbox"), QString());
    if (model_) {
        for (const Account& account : model_->accounts()) {
            defaultAccount_->addItem(QString::fromStdString(account.email),
                                     QString::fromStdString(account.id.text()));
        }
    }
    defaultAccount_->setCurrentIndex(
        defaultAccount_->findData(preferences_.text(QStringLiteral("defaultAccountID"))));
}

void GeneralSettingsView::showPreferences() {
    // setCurrentIndex and setChecked emit no activated or clicked, so none of the handlers' side
    // effects run during this reload.
    accent_->setCurrentIndex(accent_->findData(preferences_.text(QStringLiteral("accent"))));
    notice_->setVisible(restartNoticeShown());
    badge_->setChecked(preferences_.boolean(QStringLiteral("showDockBadge")));
    const int pageSize = preferences_.integer(QStringLiteral("pageSize"));
    // Another stored value checks no button.
    pageSizes_->setExclusive(false);
    for (QAbstractButton* button : pageSizes_->buttons()) {
        button->setChecked(pageSizes_->id(button) == pageSize);
    }
    pageSizes_->setExclusive(true);
    refresh_->setCurrentIndex(
        refresh_->findData(preferences_.integer(QStringLiteral("refreshMinutes"))));
    defaultAccount_->setCurrentIndex(
        defaultAccount_->findData(preferences_.text(QStringLiteral("defaultAccountID"))));
    preview_->setChecked(preferences_.boolean(QStringLiteral("showPreview")));
    shortcuts_->setChecked(preferences_.boolean(QStringLiteral("gmailShortcuts")));
}

void GeneralSettingsView::accentChosen(int index) {
    const QString raw = accent_->itemData(index).toString();
    preferences_.setValue(QStringLiteral("accent"), raw);
    // The palette takes the choice when the application starts; until then
    // the notice row stays and the alert offers the restart.
    const bool askRestart =
        raw.toStdString() != accentChoice::rawValue(preferences_.launchAccentChoice());
    // No alert when the choice matches the launch accent, or while one is already showing; picking
    // several accents in a row leaves that single alert open.
    if (!askRestart || (restartAlert_ && restartAlert_->isVisible())) {
        return;
    }
    auto* box = makeAlert(this);
    // The alert deletes itself when closed; restartAlert_ is a QPointer, so it then reads null and
    // the next differing choice opens a new alert.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(restartTitle);
    box->setText(restartTitle);
    box->setInformativeText(restartMessage);
    QPushButton* now = box->addButton(QStringLiteral("Restart Now"), QMessageBox::AcceptRole);
    QPushButton* later = box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    // "Later" is both the default and the escape button, so neither Enter nor Escape restarts.
    box->setDefaultButton(later);
    box->setEscapeButton(later);
    // Only "Restart Now" is connected; "Later" just closes the alert, leaving the notice row to
    // offer the restart.
    connect(now, &QPushButton::clicked, this, [this] {
        if (commands_.relaunch) {
            commands_.relaunch();
        }
    });
    restartAlert_ = box;
    // Window-modal, so it blocks only the window it belongs to, and show() returns at once instead
    // of waiting for an answer.
    box->setWindowModality(Qt::WindowModal);
    box->show();
}

void GeneralSettingsView::pageSizeChosen(int size) {
    preferences_.setValue(QStringLiteral("pageSize"), size);
    if (!model_) {
        return;
    }
    // A task of the model, not of the window: the reload finishes after the
    // window closes.
    AppModel* model = model_;
    model->spawnTask([model]() -> QCoro::Task<> {
        // Paging is reset before page 0 is loaded, so the reload starts from the first page under
        // the new size.
        model->resetPaging();
        auto load = model->loadPage(0, true);
        co_await load;
    });
}

} // namespace qp
