#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>

class QCheckBox;
class QLabel;
class QMessageBox;
class QPushButton;

namespace qp {

class AppModel;
class Preferences;

// The Privacy tab: the reader's three privacy preferences, the protections
// that are always on, and the downloaded-message cache: its size, measured
// each time the tab shows, and its deletion after a confirmation.
class PrivacySettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentHeight = 560;
    static inline const QString confirmTitle = QStringLiteral("Delete downloaded messages?");

    explicit PrivacySettingsView(AppModel& model, QWidget* parent = nullptr);

    const std::optional<std::int64_t>& downloaded() const { return downloaded_; }
    // "…" until measured, then the byte count.
    QString sizeText() const;

    // Measures the cache again (each time the tab shows).
    void measure();
    // The confirmation's "Delete": empties every cache, then measures.
    void deleteDownloaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Measures the cache, after emptying it when `clearing`.
    void measureAfter(bool clearing);
    void setDownloaded(std::int64_t bytes);
    void showPreferences();
    void askDelete();

    QPointer<AppModel> model_;
    Preferences& preferences_;
    std::optional<std::int64_t> downloaded_;
    QCheckBox* remote_;
    QCheckBox* tracking_;
    QCheckBox* suspicious_;
    QLabel* size_;
    QPushButton* delete_;
    QPointer<QMessageBox> confirm_;
};

} // namespace qp
