/*
 * Builds the Composing settings tab and keeps its controls and the Preferences store in step in
 * both directions. Each control's user signal writes one preference key at once.
 * Preferences::changed calls showPreferences, which reloads every control from the store. showing_
 * is set during that reload so the signature editor's textChanged is not written back while the
 * form loads it. The family list is filtered and sorted once, at construction, and the preview
 * font is worked out again from the stored family and size on each reload.
 */
#include "app/settings/ComposingSettingsView.hpp"

#include "app/model/Preferences.hpp"
#include "app/settings/FontChoices.hpp"
#include "app/settings/SettingsForm.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace qp {

ComposingSettingsView::ComposingSettingsView(Preferences& preferences, QWidget* parent,
                                             std::optional<QStringList> installedFamilies)
    : QWidget(parent), preferences_(preferences),
      families_(fontChoices::families(installedFamilies ? *installedFamilies
                                                        : QFontDatabase::families())) {
    setFixedHeight(contentHeight);

    format_ = new QComboBox(this);
    // The item data is the stored value (false for plain text, true for rich text), so findData in
    // showPreferences maps the composeRichText boolean back to an index.
    format_->addItem(QStringLiteral("Plain Text"), false);
    format_->addItem(QStringLiteral("Rich Text (HTML)"), true);
    family_ = new QComboBox(this);
    // The empty string stands for the system font, which previewFont uses for an empty family; the
    // separator inserted at index 1 puts the installed families from index 2 on.
    family_->addItem(QStringLiteral("System Font"), QString());
    family_->insertSeparator(1);
    for (const QString& name : families_) {
        family_->addItem(name, name);
    }
    size_ = new QComboBox(this);
    // Each size item carries its double as data; a stored size that is not in fontChoices::sizes
    // matches no item, so findData gives -1 and the combo shows no selection.
    for (const double size : fontChoices::sizes) {
        size_->addItem(fontChoices::sizeTitle(size), size);
    }
    sample_ = new QLabel(sample, this);
    sample_->setTextFormat(Qt::PlainText);
    sample_->setForegroundRole(QPalette::PlaceholderText);

    auto* format = new QFormLayout;
    format->addRow(QStringLiteral("Message format:"), format_);
    format->addRow(QStringLiteral("Font:"), family_);
    format->addRow(QStringLiteral("Size:"), size_);
    format->addRow(sample_);

    signature_ = new QPlainTextEdit(this);
    signature_->setFixedHeight(signatureHeight);
    auto* signature = new QVBoxLayout;
    signature->addWidget(signature_);
    signature->addWidget(settingsForm::caption(
        QStringLiteral("Added to new messages, replies and forwards (above quoted text). Leave "
                       "empty for no signature."),
        this));

    contacts_ = new QCheckBox(QStringLiteral("Suggest addresses from Contacts"), this);
    auto* contacts = new QVBoxLayout;
    contacts->addWidget(contacts_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(settingsForm::section(
        QString(), format,
        QStringLiteral("Rich text is sent as HTML together with a plain-text copy. You can switch "
                       "format for each message in the New Message window."),
        this));
    layout->addWidget(
        settingsForm::section(QStringLiteral("Signature"), signature, QString(), this));
    layout->addWidget(settingsForm::section(
        QString(), contacts,
        QStringLiteral("Reads names and email addresses from the vCard files in %1 while you "
                       "type. Nothing is stored or sent anywhere.")
            .arg(QDir::toNativeSeparators(contactsFolder())),
        this));
    layout->addStretch(1);

    // activated fires only on a user choice, not on setCurrentIndex, so the reloads in
    // showPreferences never loop back into setValue.
    connect(format_, &QComboBox::activated, this, [this](int index) {
        preferences_.setValue(QStringLiteral("composeRichText"), format_->itemData(index).toBool());
    });
    connect(family_, &QComboBox::activated, this, [this](int index) {
        preferences_.setValue(QStringLiteral("composeFontFamily"),
                              family_->itemData(index).toString());
    });
    connect(size_, &QComboBox::activated, this, [this](int index) {
        preferences_.setValue(QStringLiteral("composeFontSize"), size_->itemData(index).toDouble());
    });
    // Every edit is stored; the form's own loading of the text is not an edit.
    connect(signature_, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText in showPreferences also emits textChanged, and showing_ suppresses the
        // write then; otherwise every keystroke stores the whole text.
        if (!showing_) {
            preferences_.setValue(QStringLiteral("signature"), signature_->toPlainText());
        }
    });
    connect(contacts_, &QCheckBox::clicked, this,
            [this](bool on) { preferences_.setValue(QStringLiteral("suggestFromContacts"), on); });
    // Any change, including one this view just wrote, reloads all controls; the key only decides
    // whether the signature text may be replaced.
    connect(&preferences_, &Preferences::changed, this, &ComposingSettingsView::showPreferences);
    // An empty key lets the first load fill the signature editor too.
    showPreferences(QString());
}

QString ComposingSettingsView::contactsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/contacts");
}

void ComposingSettingsView::showPreferences(const QString& key) {
    // showing_ covers the whole reload; only the signature handler checks it, because the combos'
    // activated and the checkbox's clicked are not emitted by these programmatic updates.
    showing_ = true;
    format_->setCurrentIndex(
        format_->findData(preferences_.boolean(QStringLiteral("composeRichText"))));
    family_->setCurrentIndex(
        family_->findData(preferences_.text(QStringLiteral("composeFontFamily"))));
    size_->setCurrentIndex(size_->findData(preferences_.real(QStringLiteral("composeFontSize"))));
    const QString signature = preferences_.text(QStringLiteral("signature"));
    // The text being typed is the stored one; only a change from elsewhere
    // replaces it.
    if ((key.isEmpty() || key == QStringLiteral("signature")) &&
        signature_->toPlainText() != signature) {
        // For example, typing "Hi" stores "Hi", the changed signal comes back with key
        // "signature", the two texts are equal and the editor is left alone, keeping the cursor
        // where it is.
        signature_->setPlainText(signature);
    }
    contacts_->setChecked(preferences_.boolean(QStringLiteral("suggestFromContacts")));
    // The preview font depends on two keys, so it is worked out again on every reload rather than
    // in the family or size handler.
    applyPreviewFont();
    showing_ = false;
}

void ComposingSettingsView::applyPreviewFont() {
    const QFont font =
        fontChoices::previewFont(preferences_.text(QStringLiteral("composeFontFamily")),
                                 preferences_.real(QStringLiteral("composeFontSize")));
    sample_->setFont(font);
    // The signature editor gets the same font as the sample, so the signature is shown in the
    // chosen compose font.
    signature_->setFont(font);
}

} // namespace qp
