/*
 * Pairs an AddressEdit with a suggestion list fed by a ContactsService. Each text change, focus
 * change or contacts update runs refresh. refresh recomputes the suggestions for the token being
 * typed and either rebuilds the rows or only redraws the highlight. An event filter on the text
 * box sees its keys first, so Down, Up, Return, Enter, Tab and Escape drive the list while it
 * shows. shown_, rowWidgets_ and highlighted_ stay in step: row i shows shown_[i].
 */
#include "app/compose/AddressField.hpp"

#include "app/compose/AddressEdit.hpp"
#include "app/compose/AddressLine.hpp"
#include "app/compose/ContactsService.hpp"
#include "app/model/Spawn.hpp"

#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace qp {

namespace {

// One suggestion row: the name (or the address) and the address in the
// secondary colour, both plain text; a click accepts it. It never takes the
// focus, so clicking leaves the focus in the text box.
class SuggestionRow : public QFrame {
public:
    SuggestionRow(const ContactSuggestion& suggestion, std::function<void()> onClick,
                  QWidget* parent)
        : QFrame(parent), onClick_(std::move(onClick)) {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 3, 8, 3);
        layout->setSpacing(6);
        auto* name =
            new QLabel(suggestion.name.isEmpty() ? suggestion.email : suggestion.name, this);
        name->setTextFormat(Qt::PlainText);
        layout->addWidget(name);
        if (!suggestion.name.isEmpty()) {
            auto* address = new QLabel(suggestion.email, this);
            address->setTextFormat(Qt::PlainText);
            QPalette secondary = address->palette();
            secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
            address->setPalette(secondary);
            layout->addWidget(address);
        }
        layout->addStretch(1);
    }

    // Drawn in the selection colours; unhighlighted, the row shows the list
    // behind it (the header's colour, which rows would otherwise inherit
    // for their own background role too).
    void setHighlighted(bool on) {
        setAutoFillBackground(on);
        // The role is always Highlight; only auto-fill decides whether that background is painted.
        setBackgroundRole(QPalette::Highlight);
        for (QLabel* label : findChildren<QLabel*>()) {
            label->setForegroundRole(on ? QPalette::HighlightedText : QPalette::WindowText);
        }
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            // Accepting the press keeps it from the list beneath. onClick_ may rebuild the rows,
            // including this one, which is why rebuildRows deletes them later.
            event->accept();
            onClick_();
            return;
        }
        QFrame::mousePressEvent(event);
    }

private:
    std::function<void()> onClick_;
};

} // namespace

AddressField::AddressField(ContactsService& contacts, std::function<bool()> suggestionsWanted,
                           QWidget* parent)
    : QWidget(parent), contacts_(&contacts), suggestionsWanted_(std::move(suggestionsWanted)),
      edit_(new AddressEdit(this)), list_(new QFrame(this)), rows_(new QVBoxLayout(list_)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(edit_);
    list_->setFrameShape(QFrame::StyledPanel);
    list_->setAutoFillBackground(true);
    list_->setFocusPolicy(Qt::NoFocus);
    rows_->setContentsMargins(4, 4, 4, 4);
    rows_->setSpacing(0);
    list_->hide();
    layout->addWidget(list_);
    // Giving the field the focus puts it in the text box.
    setFocusProxy(edit_);

    // The filter sees the text box's events before AddressEdit::keyPressEvent does.
    edit_->installEventFilter(this);
    connect(edit_, &AddressEdit::lineChanged, this, [this](const QString& text) {
        // Each text change moves the highlight back to the first row.
        highlighted_ = 0;
        refresh();
        emit textChanged(text);
    });
    // The contacts service loading or changing entries updates the list while the typed token
    // stays the same.
    connect(&contacts, &ContactsService::statusChanged, this, &AddressField::refresh);
    connect(&contacts, &ContactsService::entriesChanged, this, &AddressField::refresh);
}

QString AddressField::text() const {
    return edit_->text();
}

void AddressField::setText(const QString& text) {
    // Equal text is left alone, because AddressEdit::setText also drops the cursor position and
    // the undo history.
    if (edit_->text() != text) {
        edit_->setText(text);
        // A line given to a field the user is not in (Reply All to many)
        // is shown from its first recipient.
        if (!edit_->hasFocus()) {
            edit_->showStart();
        }
    }
}

std::vector<ContactSuggestion> AddressField::computeSuggestions() const {
    // Empty when the service is gone, no preference reader was given, the preference is off, or
    // the box lacks focus. Losing focus therefore hides the list on the next refresh.
    if (!contacts_ || !suggestionsWanted_ || !suggestionsWanted_() || !edit_->hasFocus()) {
        return {};
    }
    const QString token = AddressLine::currentToken(edit_->text());
    // The Escape dismissal holds only while the token equals the dismissed one; typing one more
    // character brings the list back.
    if (dismissed_ && token == dismissedFor_) {
        return {};
    }
    return contacts_->suggestions(token, AddressLine::excludedAddresses(edit_->text()),
                                  suggestionLimit);
}

void AddressField::refresh() {
    auto next = computeSuggestions();
    // Rows are recreated only when the suggestions themselves differ. Arrow keys change only
    // highlighted_, so they take the cheaper branch below.
    if (next != shown_) {
        shown_ = std::move(next);
        rebuildRows();
    } else {
        for (std::size_t i = 0; i < rowWidgets_.size(); ++i) {
            // Each entry of rowWidgets_ was created as a SuggestionRow in rebuildRows.
            static_cast<SuggestionRow*>(rowWidgets_[i])
                ->setHighlighted(static_cast<int>(i) == highlighted_);
        }
    }
}

void AddressField::rebuildRows() {
    // Later: a row may be the one whose click is being handled.
    for (QWidget* row : rowWidgets_) {
        // Hidden at once, so the old row vanishes even though its deletion waits for the event
        // loop.
        row->hide();
        rows_->removeWidget(row);
        row->deleteLater();
    }
    rowWidgets_.clear();
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        // A copy, so each click handler keeps its own suggestion after a later refresh replaces
        // shown_.
        const ContactSuggestion suggestion = shown_[i];
        auto* row = new SuggestionRow(
            suggestion, [this, suggestion] { accept(suggestion); }, list_);
        row->setHighlighted(static_cast<int>(i) == highlighted_);
        rows_->addWidget(row);
        rowWidgets_.push_back(row);
    }
    // The list sits in the field's layout, so hiding it moves the recipient rows below back up.
    list_->setVisible(!shown_.empty());
}

void AddressField::accept(const ContactSuggestion& suggestion) {
    // AddressEdit::setText emits textChanged, which runs the lineChanged handler (highlight reset,
    // refresh, textChanged signal) before the lines below.
    edit_->setText(AddressLine::accept(edit_->text(), suggestion));
    highlighted_ = 0;
    refresh();
}

bool AddressField::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edit_) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::FocusIn) {
        if (suggestionsWanted_ && suggestionsWanted_() && contacts_) {
            // The coroutine holds a weak pointer and checks it, so a service destroyed before the
            // task runs is not touched.
            QPointer<ContactsService> contacts = contacts_;
            spawn([contacts]() -> QCoro::Task<> {
                if (contacts) {
                    co_await contacts->load();
                }
            });
        }
        emit focusEntered();
        // Suggestions for the current token show at once; loading then refreshes again through the
        // service's signals.
        refresh();
    } else if (event->type() == QEvent::FocusOut) {
        // With the focus gone, computeSuggestions returns nothing and the list hides.
        refresh();
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys pass straight through when no list shows or any modifier but the keypad one is
        // held. So Shift+Tab still moves the focus back, and keypad Enter still accepts.
        if (shown_.empty() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            return false;
        }
        const int count = static_cast<int>(shown_.size());
        switch (key->key()) {
        case Qt::Key_Down:
            // Stops at the last row: with 3 rows, Down on row 2 stays on 2.
            highlighted_ = std::min(count - 1, highlighted_ + 1);
            refresh();
            return true;
        case Qt::Key_Up:
            highlighted_ = std::max(highlighted_ - 1, 0);
            refresh();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            if (highlighted_ >= 0 && highlighted_ < count) {
                accept(shown_[static_cast<std::size_t>(highlighted_)]);
                return true;
            }
            // With no valid highlight, Return reaches AddressEdit, which passes it to the window,
            // and Tab moves the focus.
            return false;
        case Qt::Key_Escape:
            // The token is remembered so the list stays hidden only until the token changes.
            dismissedFor_ = AddressLine::currentToken(edit_->text());
            dismissed_ = true;
            refresh();
            return true;
        default:
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qp
