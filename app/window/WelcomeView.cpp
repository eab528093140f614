#include "app/window/WelcomeView.hpp"

#include "app/model/AppModel.hpp"
#include "app/shell/Fonts.hpp"
#include "app/shell/WindowManager.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qp {

WelcomeView::WelcomeView(AppModel& model, ModelCommands commands,
                         std::function<void(const QString& id)> openWindow, QWidget* parent)
    : QWidget(parent), model_(&model), commands_(std::move(commands)),
      openWindow_(std::move(openWindow)) {
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);

    // A fixed column: wrapped text in a centred layout needs a width to
    // measure its height against.
    auto* column = new QWidget(this);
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
    for (QPushButton* button : {google_, microsoft_, imap_}) {
        button->setMinimumWidth(240);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(column);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    connect(google_, &QPushButton::clicked, this, [this] {
        if (commands_.signIn) {
            commands_.signIn(ProviderKind::google);
        }
    });
    connect(microsoft_, &QPushButton::clicked, this, [this] {
        if (commands_.signIn) {
            commands_.signIn(ProviderKind::microsoft);
        }
    });
    connect(imap_, &QPushButton::clicked, this, [this] {
        if (!model_) {
            return;
        }
        model_->setImapSetupAccountID(std::nullopt);
        if (openWindow_) {
            openWindow_(WindowManager::imapSetupID);
        }
    });
    connect(&model, &AppModel::signingInChanged, this, &WelcomeView::update);
    update();
}

void WelcomeView::update() {
    if (!model_) {
        return;
    }
    const bool busy = model_->signingIn();
    const BuildSettings& build = model_->build();
    google_->setEnabled(!busy && build.infoPlistString("QPGoogleClientID").has_value());
    microsoft_->setEnabled(!busy && build.infoPlistString("QPMicrosoftClientID").has_value());
    imap_->setEnabled(!busy);
}

} // namespace qp
