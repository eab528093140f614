/*
 * Builds the welcome screen: a fixed-width column holding a heading, a description, three sign-in
 * buttons and a note, centred both ways by stretches in an outer vertical layout and an inner
 * horizontal row. The buttons drive actions owned by an AddAccountItems created on this widget,
 * and bind keeps each button's enabled state tied to its action. The note gathers the reasons the
 * Google and Microsoft actions give for being unavailable, and is hidden when neither gives one.
 */
#include "app/window/WelcomeView.hpp"

#include "app/model/AppModel.hpp"
#include "app/shell/AddAccountItems.hpp"
#include "app/shell/Fonts.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace qp {

WelcomeView::WelcomeView(AppModel& model, ModelCommands commands,
                         std::function<void(const QString& id)> openWindow, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    // Equal stretches above the row and below it keep the column vertically centred at any window
    // height.
    outer->addStretch(1);

    // A fixed column: wrapped text in a centred layout needs a width to
    // measure its height against.
    auto* column = new QWidget(this);
    content_ = column;
    column->setFixedWidth(460);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(10);

    auto* heading = new QLabel(title, column);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    heading->setFont(textFont(22, QFont::Bold));
    layout->addWidget(heading);

    auto* text = new QLabel(description, column);
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setFont(textFont(13));
    text->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(text);
    layout->addSpacing(12);

    google_ = new QPushButton(QStringLiteral("Sign In with Google…"), column);
    microsoft_ = new QPushButton(QStringLiteral("Sign In with Microsoft…"), column);
    imap_ = new QPushButton(QStringLiteral("Other Mail Account (IMAP)…"), column);
    // Google's is the prominent one: the default button, drawn as such.
    google_->setDefault(true);
    google_->setAutoDefault(true);
    // Each button is at least 240 pixels wide and centred inside the 460-pixel column.
    for (QPushButton* button : {google_, microsoft_, imap_}) {
        button->setMinimumWidth(240);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }

    // Sign-ins this build cannot offer say why, under their greyed-out buttons.
    note_ = new QLabel(column);
    note_->setTextFormat(Qt::PlainText);
    note_->setAlignment(Qt::AlignCenter);
    note_->setWordWrap(true);
    note_->setFont(textFont(11));
    note_->setForegroundRole(QPalette::PlaceholderText);
    layout->addSpacing(4);
    layout->addWidget(note_);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(column);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    // The commands and the window opener are moved into the items, so this view keeps no copy of
    // them.
    items_ = new AddAccountItems(model, std::move(commands), std::move(openWindow), *this);
    bind(google_, items_->google());
    bind(microsoft_, items_->microsoft());
    bind(imap_, items_->imap());
    QStringList reasons;
    // Only Google and Microsoft are checked; the IMAP button never gets a tooltip or a line in the
    // note. With two reasons the note lists Google's first, then Microsoft's, one per line.
    for (auto [button, action] :
         {std::pair{google_, items_->google()}, std::pair{microsoft_, items_->microsoft()}}) {
        const QString reason = items_->unavailableReason(action);
        if (!reason.isEmpty()) {
            button->setToolTip(reason);
            reasons << reason;
        }
    }
    note_->setText(reasons.join(QLatin1Char('\n')));
    // An empty list hides the note, so the layout leaves no room for it.
    note_->setVisible(!reasons.isEmpty());
}

// A click forwards to the action's trigger, so the action's own handlers do the work. follow
// copies the action's enabled state on each change signal and is called once now so the button
// starts in step; the button as the connection's context ends the connection when the button is
// destroyed.
void WelcomeView::bind(QPushButton* button, QAction* action) {
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    const auto follow = [button, action] {
        button->setEnabled(action->isEnabled());
    };
    connect(action, &QAction::changed, button, follow);
    follow();
}

} // namespace qp
