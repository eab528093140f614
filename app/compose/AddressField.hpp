#pragma once

#include "app/compose/AddressEdit.hpp"
#include "app/compose/ContactSuggestion.hpp"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QFrame;
class QVBoxLayout;

namespace qp {

class ContactsService;

// One recipient row's field: a text box for the comma-separated address
// line (one line to the keys, wrapped on screen) and, while it has the focus and the token being
// typed matches people of the address book, up to six suggestions under it, inside the row's layout
// so the rows below move down. Down/Up move the highlight, Return or Tab accept it, Escape hides
// the list until the token changes; the keys are caught before the text box (and Tab before the
// focus moves).
class AddressField : public QWidget {
    Q_OBJECT
public:
    static constexpr int suggestionLimit = 6;

    // `suggestionsWanted` reads the "suggestFromContacts" preference.
    AddressField(ContactsService& contacts, std::function<bool()> suggestionsWanted,
                 QWidget* parent = nullptr);

    AddressEdit* lineEdit() const { return edit_; }
    QString text() const;
    void setText(const QString& text);

    // The suggestions the field shows now (empty when the list is hidden).
    const std::vector<ContactSuggestion>& suggestions() const { return shown_; }
    int highlighted() const { return highlighted_; }
    void accept(const ContactSuggestion& suggestion);
    // The list's frame (tests, screenshots); hidden while there is nothing.
    QFrame* suggestionList() const { return list_; }

signals:
    void textChanged(const QString& text);
    void focusEntered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    std::vector<ContactSuggestion> computeSuggestions() const;

    QPointer<ContactsService> contacts_;
    std::function<bool()> suggestionsWanted_;
    AddressEdit* edit_;
    QFrame* list_;
    QVBoxLayout* rows_;
    std::vector<ContactSuggestion> shown_;
    std::vector<QWidget*> rowWidgets_;
    int highlighted_ = 0;
    QString dismissedFor_;
    bool dismissed_ = false;
};

} // namespace qp
