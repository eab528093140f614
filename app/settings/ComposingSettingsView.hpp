#pragma once

#include <QStringList>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace qp {

class Preferences;

// The Composing tab: the format new messages start in, the compose font and
// size (with a sample in that font), the signature and the address-book
// suggestions. Every control writes its preference at once and calls
// nothing else.
class ComposingSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentHeight = 520;
    static constexpr int signatureHeight = 80;
    static inline const QString sample =
        QStringLiteral("The quick brown fox jumps over the lazy dog.");

    // `installedFamilies`: the font families to offer before filtering (the
    // font database's when none are given).
    explicit ComposingSettingsView(Preferences& preferences, QWidget* parent = nullptr,
                                   std::optional<QStringList> installedFamilies = std::nullopt);

    const QStringList& families() const { return families_; }

    // "…/contacts": where the address book's vCards are read.
    static QString contactsFolder();

private:
    void showPreferences(const QString& key);
    void applyPreviewFont();

    Preferences& preferences_;
    QStringList families_;
    QComboBox* format_;
    QComboBox* family_;
    QComboBox* size_;
    QLabel* sample_;
    QPlainTextEdit* signature_;
    QCheckBox* contacts_;
    bool showing_ = false;
};

} // namespace qp
