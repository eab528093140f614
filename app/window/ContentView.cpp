#include "app/window/ContentView.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/Preferences.hpp"
#include "app/shell/Alerts.hpp"
#include "app/shell/Fonts.hpp"
#include "app/shell/WindowManager.hpp"
#include "app/window/ComposeKeyHold.hpp"
#include "app/window/LabelDialogs.hpp"
#include "app/window/NoticeBar.hpp"
#include "app/window/SidebarView.hpp"
#include "app/window/WelcomeView.hpp"

#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace qp {

namespace {

const QString kTextSizeKey = QStringLiteral("textSize");

} // namespace

ContentView::ContentView(AppModel& model, WindowManager& windows, ModelCommands commands,
                         DetailPane::Factories detail, QWidget* parent)
    : QWidget(parent), model_(&model), windows_(&windows) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    const auto openWindow = windows.opener();
    welcome_ = new WelcomeView(model, commands, openWindow, stack_);
    stack_->addWidget(welcome_);
    // The account setup opened from the welcome screen leaves its greeting
    // and buttons in sight.
    windows.keepInSight(welcome_->content());

    split_ = new QSplitter(Qt::Horizontal, stack_);
    split_->setChildrenCollapsible(false);
    sidebar_ = new SidebarView(model, commands, openWindow, split_);
    detail_ = new DetailPane(model, std::move(detail), split_);
    split_->addWidget(sidebar_);
    split_->addWidget(detail_);
    connect(sidebar_, &SidebarView::leaveToList, this, [this] {
        // The list, or the reader over it; each passes the keyboard on to its
        // own part (a focus proxy).
        const auto* area = qobject_cast<QStackedWidget*>(detail_->messageArea());
        if (QWidget* shown = area ? area->currentWidget() : nullptr) {
            shown->setFocus(Qt::TabFocusReason);
        }
    });
    // The sidebar keeps its width when the window grows.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    sidebarTextSize_ = usableTextSize(model.preferences().real(kTextSizeKey));
    sidebar_->setMinimumWidth(widthForTextSize(sidebarMinimumWidth, sidebarTextSize_));
    sidebar_->setMaximumWidth(widthForTextSize(sidebarMaximumWidth, sidebarTextSize_));
    const int initial = widthForTextSize(sidebarInitialWidth, sidebarTextSize_);
    split_->setSizes({initial, 1180 - initial});
    stack_->addWidget(split_);
    // Below the content: a notice that comes while the user points moves no
    // row under the pointer. Made last, so its OK is last in the Tab order.
    noticeBar_ = new NoticeBar(model, this);
    layout->addWidget(noticeBar_);
    connect(&model.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key == kTextSizeKey) {
            textSizeChanged();
        }
    });

    labelDialogs_ = new LabelDialogs(model, std::move(commands), *this);
    composeKeys_ = new ComposeKeyHold(model, *this, this);

    connect(&model, &AppModel::accountsChanged, this, &ContentView::accountsChanged);
    connect(&model, &AppModel::pendingComposeChanged, this, &ContentView::openPendingCompose);
    connect(&model, &AppModel::errorMessageChanged, this, &ContentView::errorMessageChanged);
    accountsChanged();
}

ContentView::~ContentView() {
    delete errorAlert_.data();
}

QMessageBox* ContentView::errorAlert() const {
    return errorAlert_;
}

void ContentView::accountsChanged() {
    if (!model_) {
        return;
    }
    stack_->setCurrentWidget(model_->accounts().empty() ? static_cast<QWidget*>(welcome_)
                                                        : static_cast<QWidget*>(split_));
}

void ContentView::textSizeChanged() {
    if (!model_) {
        return;
    }
    // The sidebar's limits grow with its text, and its width in proportion,
    // so account names and mailbox titles keep their room.
    const double size = usableTextSize(model_->preferences().real(kTextSizeKey));
    const QList<int> sizes = split_->sizes();
    const int before = sizes.size() == 2 && sizes[0] > 0
                           ? sizes[0]
                           : widthForTextSize(sidebarInitialWidth, sidebarTextSize_);
    const int standard =
        static_cast<int>(std::lround(before * double(sidebarInitialWidth) /
                                     widthForTextSize(sidebarInitialWidth, sidebarTextSize_)));
    sidebarTextSize_ = size;
    const int minimum = widthForTextSize(sidebarMinimumWidth, size);
    const int maximum = widthForTextSize(sidebarMaximumWidth, size);
    sidebar_->setMinimumWidth(minimum);
    sidebar_->setMaximumWidth(maximum);
    if (sizes.size() == 2 && sizes[0] + sizes[1] > 0) {
        const int wanted = std::clamp(widthForTextSize(standard, size), minimum, maximum);
        split_->setSizes({wanted, std::max(0, sizes[0] + sizes[1] - wanted)});
    }
}

void ContentView::openPendingCompose() {
    if (!model_) {
        return;
    }
    const auto id = model_->pendingCompose();
    if (!id) {
        return;
    }
    if (windows_) {
        composeKeys_->composeOpened(windows_->openCompose(*id));
    }
    model_->setPendingCompose(std::nullopt);
}

void ContentView::errorMessageChanged() {
    if (!model_ || !shown_) {
        return;
    }
    const auto& message = model_->errorMessage();
    if (!message) {
        if (errorAlert_) {
            errorAlert_->reject();
        }
        return;
    }
    const QString text = QString::fromStdString(*message);
    // A notice (a message sent whose copy waits) is information, not a failure.
    const auto& notice = model_->errorTitle();
    const QString title = notice ? QString::fromStdString(*notice) : errorTitle;
    const auto icon = notice ? QMessageBox::Information : QMessageBox::Warning;
    if (errorAlert_) {
        if (errorAlert_->icon() != icon) {
            errorAlert_->setIcon(icon);
        }
        errorAlert_->setWindowTitle(title);
        errorAlert_->setText(title);
        setAlertMessage(*errorAlert_, text);
        return;
    }
    QPointer<AppModel> model = model_;
    errorAlert_ = openErrorAlert(
        window(), title, text,
        [this, model] {
            errorAlert_ = nullptr;
            // Dismissing clears the error; no change notice when it is gone already.
            if (model && model->errorMessage()) {
                model->setErrorMessage(std::nullopt);
            }
        },
        notice.has_value());
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) {
        return;
    }
    shown_ = true;
    initialRefresh();
    // What the model asks for already when the content appears.
    errorMessageChanged();
    labelDialogs_->presentCurrent();
}

void ContentView::initialRefresh() {
    if (!model_) {
        return;
    }
    ++initialRefreshes_;
    // The model's own task: it outlives this content, and the refresh
    // reports its failures inside. Nobody asked for it: a server that cannot
    // be reached is told by the account's note, not by an alert that would
    // take the keys the user types from the first moment.
    QPointer<AppModel> model = model_;
    model_->spawnTask(
        [model]() -> QCoro::Task<> {
            if (model) {
                co_await model->refreshAll(AppModel::ErrorSource::background);
            }
        },
        false);
}

} // namespace qp
