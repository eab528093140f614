/*
 * Builds the Privacy tab as four sections stacked over a stretch, and keeps three check boxes in
 * step with the shared Preferences: a click writes the value, and every Preferences change redraws
 * all three. The cache size starts unknown and the delete button off. Each time the tab shows, the
 * model measures the cache in a task, and a confirmed deletion runs the same task after clearing
 * the caches. The result reaches setDownloaded only while this view still exists.
 */
#include "app/settings/PrivacySettingsView.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/Preferences.hpp"
#include "app/settings/SettingsForm.hpp"
#include "app/shell/Alerts.hpp"
#include "app/shell/ShellText.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace qp {

namespace {

struct PreferenceToggle {
    const char* key;
    const char* title;
};

// Plain text, so the string is shown literally and never read as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

PrivacySettingsView::PrivacySettingsView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(&model), preferences_(model.preferences()) {
    // A fixed height also sets the minimum height, which SettingsView::fitToTab reads to size the
    // window for this tab.
    setFixedHeight(contentHeight);

    remote_ = new QCheckBox(QStringLiteral("Load remote content in messages"), this);
    tracking_ = new QCheckBox(QStringLiteral("Remove tracking parameters from links"), this);
    suspicious_ = new QCheckBox(QStringLiteral("Warn before opening suspicious links"), this);
    auto* remote = new QVBoxLayout;
    remote->addWidget(remote_);
    auto* links = new QVBoxLayout;
    links->addWidget(tracking_);
    links->addWidget(suspicious_);

    auto* always = new QFormLayout;
    always->addRow(QStringLiteral("Tracking pixels"), plainLabel(QStringLiteral("Blocked"), this));
    always->addRow(QStringLiteral("Cookies"), plainLabel(QStringLiteral("Never stored"), this));
    always->addRow(QStringLiteral("Scripts in messages"),
                   plainLabel(QStringLiteral("Disabled"), this));

    size_ = plainLabel(QString(), this);
    delete_ = new QPushButton(QStringLiteral("Delete Downloaded Messages…"), this);
    auto* cache = new QFormLayout;
    cache->addRow(QStringLiteral("Downloaded messages"), size_);
    cache->addRow(delete_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(settingsForm::section(
        QString(), remote,
        QStringLiteral("Remote images can reveal when you open a message and your approximate "
                       "location. When off, use “Load Remote Content” in a message to load it "
                       "once."),
        this));
    layout->addWidget(settingsForm::section(QString(), links, QString(), this));
    layout->addWidget(settingsForm::section(QStringLiteral("Always On"), always, QString(), this));
    layout->addWidget(settingsForm::section(
        QStringLiteral("On This Computer"), cache,
        QStringLiteral("Messages you open are kept on this computer, encrypted with a key in the "
                       "system keyring, so they're downloaded only once. The oldest are removed "
                       "above 500 MB per account. Deleting them only means downloading again."),
        this));
    layout->addStretch(1);

    // Each box writes its key on clicked, which fires on user interaction but not on setChecked.
    // Because of that, showPreferences redrawing the boxes after a change never writes the value
    // back.
    for (const auto& [box, key] :
         {std::pair{remote_, "loadRemoteContent"}, std::pair{tracking_, "stripTrackingParams"},
          std::pair{suspicious_, "warnSuspiciousLinks"}}) {
        const QString name = QString::fromLatin1(key);
        connect(box, &QCheckBox::clicked, this,
                [this, name](bool on) { preferences_.setValue(name, on); });
    }
    connect(delete_, &QPushButton::clicked, this, &PrivacySettingsView::askDelete);
    connect(&preferences_, &Preferences::changed, this, &PrivacySettingsView::showPreferences);
    // Until the first measurement arrives, the size reads "…" and deletion stays off. The
    // measurement itself starts from showEvent, not here.
    showPreferences();
    size_->setText(sizeText());
    delete_->setEnabled(false);
}

QString PrivacySettingsView::sizeText() const {
    // Unmeasured stays "…" even after the window is reused. Once measured, the count is formatted
    // by fileByteCount.
    return downloaded_ ? fileByteCount(*downloaded_) : QStringLiteral("\u2026");
}

void PrivacySettingsView::showPreferences() {
    remote_->setChecked(preferences_.boolean(QStringLiteral("loadRemoteContent")));
    tracking_->setChecked(preferences_.boolean(QStringLiteral("stripTrackingParams")));
    suspicious_->setChecked(preferences_.boolean(QStringLiteral("warnSuspiciousLinks")));
}

void PrivacySettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs after every show, so switching back to the tab or reopening it measures again.
    measure();
}

void PrivacySettingsView::setDownloaded(std::int64_t bytes) {
    downloaded_ = bytes;
    size_->setText(sizeText());
    // An empty cache (0 bytes) leaves the delete button disabled, since there is nothing to
    // remove.
    delete_->setEnabled(bytes > 0);
}

void PrivacySettingsView::measure() {
    measureAfter(false);
}

void PrivacySettingsView::deleteDownloaded() {
    measureAfter(true);
}

void PrivacySettingsView::measureAfter(bool clearing) {
    // Without a model nothing is measured, and the label keeps its last text.
    if (!model_) {
        return;
    }
    AppModel* model = model_;
    // The QPointer turns null if the tab is destroyed before the task ends, so a late result is
    // dropped.
    QPointer<PrivacySettingsView> view(this);
    // A task of the model, not of the window: a deletion finishes after the
    // window closed, and a measurement that ends then writes nowhere.
    model->spawnTask(
        [model, view, clearing]() -> QCoro::Task<> {
            // The clear finishes before measuring starts, so after a deletion the label shows the
            // emptied size.
            if (clearing) {
                auto clear = model->clearCaches();
                co_await clear;
            }
            auto measuring = model->cacheSize();
            const std::int64_t bytes = co_await measuring;
            if (view) {
                view->setDownloaded(bytes);
            }
        },
        false);
}

void PrivacySettingsView::askDelete() {
    // A second click while the alert is still open does nothing. confirm_ turns null once the box,
    // deleted on close, is gone, so a later click opens a new one.
    if (confirm_ && confirm_->isVisible()) {
        return;
    }
    auto* box = makeAlert(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(confirmTitle);
    box->setText(confirmTitle);
    box->setInformativeText(QStringLiteral("Mail on the server isn't affected."));
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Cancel is the default, so Return alone never deletes. Cancel closes the box without calling
    // anything.
    box->setDefaultButton(QMessageBox::Cancel);
    connect(remove, &QPushButton::clicked, this, &PrivacySettingsView::deleteDownloaded);
    confirm_ = box;
    // Window-modal: it blocks only the settings window, not the rest of the application.
    box->setWindowModality(Qt::WindowModal);
    box->show();
}

} // namespace qp
