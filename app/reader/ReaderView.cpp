#include "app/reader/ReaderView.hpp"

#include "app/model/MessageFetch.hpp"
#include "app/model/Preferences.hpp"
#include "app/model/Spawn.hpp"
#include "app/reader/AttachmentSaver.hpp"
#include "app/reader/AttachmentsBar.hpp"
#include "app/reader/BodyRenderer.hpp"
#include "app/reader/DeceptiveLinkAlert.hpp"
#include "app/reader/LinkDecision.hpp"
#include "app/reader/MessageHeaderView.hpp"
#include "app/reader/PlainMessageView.hpp"
#include "app/reader/ReaderKeyFilter.hpp"
#include "app/reader/ReaderText.hpp"
#include "app/reader/RemoteContentBanner.hpp"
#include "app/reader/SecureMessageView.hpp"
#include "provider/Reachability.hpp"

#include <QApplication>
#include <QFrame>
#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace qp {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("The message could not be read.");
    }
}

// GUI thread only.
int loadsRunning = 0;

struct RunningLoad {
    RunningLoad() { ++loadsRunning; }
    ~RunningLoad() { --loadsRunning; }
    RunningLoad(const RunningLoad&) = delete;
    RunningLoad& operator=(const RunningLoad&) = delete;
};

} // namespace

int ReaderView::runningLoads() {
    return loadsRunning;
}

ReaderView::ReaderView(Dependencies dependencies, std::string messageID, QWidget* parent)
    : QWidget(parent), deps_(std::move(dependencies)), messageID_(std::move(messageID)),
      header_(new MessageHeaderView(this)), banner_(new RemoteContentBanner(this)),
      area_(new QStackedWidget(this)), progress_(new QWidget(area_)),
      waitingText_(new QLabel(progress_)), error_(new QWidget(area_)),
      errorText_(new QLabel(error_)), attachments_(new AttachmentsBar(this)) {
    if (!deps_.opener) {
        deps_.opener = UrlOpener::desktop();
    }
    body_ = deps_.makeBody ? deps_.makeBody() : std::make_unique<SecureMessageView>();

    auto* busy = new QProgressBar(progress_);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    waitingText_->setTextFormat(Qt::PlainText);
    waitingText_->setWordWrap(true);
    waitingText_->setAlignment(Qt::AlignCenter);
    waitingText_->setText(QString::fromUtf8(ReaderText::waitingForServer) + QLatin1Char('\n') +
                          QString::fromUtf8(ReaderText::serverSilent));
    waitingText_->hide();
    auto* progressLayout = new QVBoxLayout(progress_);
    progressLayout->addStretch(1);
    progressLayout->addWidget(busy, 0, Qt::AlignCenter);
    // The full width, as the error's text: a wrapped label keeps its lines.
    progressLayout->addWidget(waitingText_);
    progressLayout->addStretch(1);

    auto* icon = new QLabel(error_);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    auto* errorTitle = new QLabel(QString::fromUtf8(ReaderText::couldNotLoad), error_);
    QFont titleFont = errorTitle->font();
    titleFont.setBold(true);
    errorTitle->setFont(titleFont);
    errorText_->setTextFormat(Qt::PlainText);
    errorText_->setWordWrap(true);
    errorText_->setAlignment(Qt::AlignCenter);
    auto* errorLayout = new QVBoxLayout(error_);
    errorLayout->addStretch(1);
    errorLayout->addWidget(icon, 0, Qt::AlignCenter);
    errorLayout->addWidget(errorTitle, 0, Qt::AlignCenter);
    // The full width, centred by its own alignment: a wrapped label placed by
    // the layout's alignment keeps its one-line height and loses the rest.
    errorLayout->addWidget(errorText_);
    errorLayout->addStretch(1);

    area_->addWidget(progress_);
    area_->addWidget(error_);
    area_->addWidget(body_->widget());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(divider(this));
    layout->addWidget(banner_);
    layout->addWidget(area_, 1);
    layout->addWidget(attachments_);

    connect(banner_, &RemoteContentBanner::loadRemoteContent, this, [this] {
        if (!showRemote_) {
            showRemote_ = true;
            render();
        }
    });
    connect(attachments_, &AttachmentsBar::saveRequested, this,
            [this](const MailAttachment& attachment) { saveAttachment(attachment); });
    // The text size is read live: the header's font and the body's zoom.
    connect(&deps_.model->preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key == QStringLiteral("textSize")) {
            refresh();
        }
    });
    // The summary may arrive or change after the reader opened.
    connect(deps_.model, &AppModel::messagesChanged, this, &ReaderView::refresh);
    connect(deps_.model, &AppModel::openedChanged, this, &ReaderView::refresh);
    connect(deps_.model, &AppModel::waitingForServerChanged, this,
            &ReaderView::loadWhenServerAnswers);

    // Keys count only while the keyboard is in the reader; the engine's widget
    // that takes the focus inside the body appears late, so whatever gains
    // the focus inside the reader is listened to.
    keys_ = new ReaderKeyFilter([this] { return preference("gmailShortcuts"); },
                                [this] { deps_.model->setPath({}); }, this);
    keys_->watch(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && isAncestorOf(now)) {
            keys_->watch(now);
        }
    });
    setFocusPolicy(Qt::StrongFocus);
    refresh();
}

ReaderView::~ReaderView() {
    // No result of a load in flight reaches a reader that is gone.
    ++generation_;
}

void ReaderView::setMessageID(std::string messageID) {
    if (messageID == messageID_) {
        return;
    }
    // Nothing of the old message may stay on screen or feed a reply.
    messageID_ = std::move(messageID);
    ++generation_;
    parsed_.reset();
    rendered_.reset();
    plainShown_ = false;
    if (plainBody_) {
        plainBody_->setText(QString());
    }
    loadError_.reset();
    waiting_ = false;
    retried_ = false;
    awaitedAccount_.reset();
    deps_.model->setOpenParsed(std::nullopt);
    refresh();
    if (isVisible()) {
        startLoad();
    }
}

void ReaderView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        startLoad();
    }
}

void ReaderView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        ++generation_; // the running load is given up
        deps_.model->setOpenParsed(std::nullopt);
    }
}

void ReaderView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Shift+Tab out of the body goes on past the reader, not into it again.
    if (event->reason() == Qt::BacktabFocusReason) {
        focusPreviousChild();
        return;
    }
    focusBody();
}

void ReaderView::focusBody() {
    // Only the reader's own focus is passed on: one the user put into the
    // header or the attachments stays there.
    if (window()->focusWidget() != this) {
        return;
    }
    QWidget* target = nullptr;
    if (area_->currentWidget() == body_->widget()) {
        target = body_->keyTarget();
    } else if (plainBody_ && area_->currentWidget() == plainBody_) {
        target = plainBody_->keyTarget();
    }
    if (target) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

void ReaderView::startLoad() {
    const std::uint64_t generation = ++generation_;
    // Loading again: the words of a wait still show until it ends.
    awaitedAccount_.reset();
    showRemote_ = preference("loadRemoteContent");
    QPointer<ReaderView> self(this);
    spawn([self, generation]() -> QCoro::Task<> { co_await load(self, generation); });
}

QCoro::Task<> ReaderView::load(QPointer<ReaderView> self, std::uint64_t generation) {
    const RunningLoad running;
    auto current = [&] {
        return self && self->generation_ == generation;
    };
    if (!current()) {
        co_return;
    }
    const std::string id = self->messageID_;
    const std::optional<MessageSummary> summary =
        self->deps_.message ? self->deps_.message(id) : std::nullopt;
    if (!summary) {
        self->fail(QString::fromUtf8(ReaderText::unavailable));
        co_return;
    }
    AppModel* model = self->deps_.model;
    auto lookup = model->provider(summary->accountID);
    const std::shared_ptr<MailProvider> provider = co_await std::move(lookup);
    if (!current()) {
        co_return;
    }
    if (!provider) {
        self->fail(QString::fromUtf8(ReaderText::unavailable));
        co_return;
    }
    // A server that keeps silent past the patience: the reader says so in
    // words, as the account's note does, and goes on waiting.
    QTimer::singleShot(AppModel::serverPatience, self.data(), [self, generation] {
        if (self && self->generation_ == generation && !self->parsed_ && !self->loadError_ &&
            !self->waiting_) {
            self->waiting_ = true;
            self->refresh();
        }
    });
    std::exception_ptr failure;
    std::optional<ParsedMessage> message;
    try {
        auto pending = fetchForReader(provider, summary->id);
        message = co_await std::move(pending);
    } catch (...) {
        failure = std::current_exception();
    }
    // A late answer for a message no longer shown is dropped.
    if (!current()) {
        co_return;
    }
    if (failure) {
        // Shown here: the model only marks the account (to sign in again, or
        // as waiting for its server).
        model->handleError(failure, summary->accountID, AppModel::ErrorSource::shownInPlace);
        if (!current()) {
            co_return;
        }
        // Given up on a server that is still silent: not the message's
        // failure. The reader keeps waiting, and loads again once the
        // server answers.
        if (serverSilent(failure) && model->isWaitingForServer(summary->accountID) &&
            !self->loadError_) {
            self->awaitedAccount_ = summary->accountID;
            self->waiting_ = true;
            self->refresh();
            co_return;
        }
        // A server waited for that dropped the connection (restarting, say)
        // has earned one more try, as a lost connection does.
        if (self->waiting_ && !self->retried_ && serverUnreachable(failure) && !self->loadError_) {
            self->retried_ = true;
            self->startLoad();
            co_return;
        }
        self->fail(errorText(failure));
        co_return;
    }
    self->waiting_ = false;
    self->retried_ = false;
    self->parsed_ = std::move(message);
    model->setOpenParsed(OpenedMessage{id, *self->parsed_});
    self->render();
}

void ReaderView::fail(QString message) {
    loadError_ = std::move(message);
    waiting_ = false;
    refresh();
}

void ReaderView::loadWhenServerAnswers() {
    if (awaitedAccount_ && !deps_.model->isWaitingForServer(*awaitedAccount_) && isVisible()) {
        retried_ = false;
        startLoad();
    }
}

void ReaderView::render() {
    if (!parsed_) {
        return;
    }
    // A body too large for the web engine to lay out in time goes to a plain
    // text view instead; the web view never sees it.
    if (BodyRenderer::showsAsPlainText(*parsed_)) {
        if (!plainShown_) {
            if (!plainBody_) {
                plainBody_ = new PlainMessageView(area_);
                area_->addWidget(plainBody_);
            }
            plainBody_->setText(QString::fromStdString(BodyRenderer::plainText(*parsed_)));
            plainShown_ = true;
        }
        rendered_.reset();
    } else {
        plainShown_ = false;
        rendered_ = BodyRenderer::render(*parsed_, showRemote_);
    }
    refresh();
}

void ReaderView::handleLink(const LinkRecord& link) {
    switch (decideLink(link, preference("warnSuspiciousLinks"))) {
    case LinkDecision::compose:
        if (deps_.newMessage) {
            deps_.newMessage(ReaderText::mailtoAddress(link.url).toStdString());
        }
        return;
    case LinkDecision::open:
        open(link.url);
        return;
    case LinkDecision::ask:
        if (pendingLink_) {
            pendingLink_->close();
        }
        pendingLink_ = showDeceptiveLinkAlert(this, link, preference("stripTrackingParams"),
                                              [self = QPointer<ReaderView>(this), url = link.url] {
                                                  if (self) {
                                                      self->open(url);
                                                  }
                                              });
        return;
    }
}

void ReaderView::open(const URL& url) {
    if (const std::optional<URL> target =
            ReaderText::urlToOpen(url, preference("stripTrackingParams"))) {
        deps_.opener->open(*target);
    }
}

QString ReaderView::warningText(const LinkRecord& link) const {
    return ReaderText::warningText(link, preference("stripTrackingParams"));
}

void ReaderView::saveAttachment(const MailAttachment& attachment) {
    AttachmentSaver::save(this, attachment, [model = QPointer<AppModel>(deps_.model)](auto error) {
        if (model) {
            model->handleError(error, std::nullopt);
        }
    });
}

QString ReaderView::title() const {
    const std::optional<MessageSummary> summary =
        deps_.message ? deps_.message(messageID_) : std::nullopt;
    return ReaderText::subject(summary ? &*summary : nullptr);
}

ReaderView::Area ReaderView::area() const {
    if (area_->currentWidget() == body_->widget()) {
        return Area::body;
    }
    if (plainBody_ && area_->currentWidget() == plainBody_) {
        return Area::plainBody;
    }
    return area_->currentWidget() == error_ ? Area::error : Area::progress;
}

bool ReaderView::preference(const char* key) const {
    return deps_.model->preferences().boolean(QString::fromLatin1(key));
}

double ReaderView::zoom() const {
    return deps_.model->preferences().currentTextSize() / Preferences::defaultTextSize;
}

void ReaderView::refresh() {
    const std::optional<MessageSummary> summary =
        deps_.message ? deps_.message(messageID_) : std::nullopt;
    const MessageSummary* listed = summary ? &*summary : nullptr;
    const ParsedMessage* message = parsed_ ? &*parsed_ : nullptr;

    const QString subject = ReaderText::subject(listed);
    header_->setTexts({subject, ReaderText::sender(message, listed),
                       ReaderText::recipients(message, listed), ReaderText::cc(message),
                       ReaderText::formatDate(ReaderText::date(message, listed, Date::now()))});
    header_->setTextSize(deps_.model->preferences().currentTextSize());
    if (windowTitle() != subject) {
        setWindowTitle(subject);
        emit titleChanged(subject);
    }

    if (rendered_) {
        banner_->setCounts(rendered_->blockedRemoteImages, rendered_->trackers, showRemote_);
        area_->setCurrentWidget(body_->widget());
    } else if (plainShown_) {
        banner_->setCounts(0, 0, showRemote_);
        plainBody_->setZoom(zoom());
        area_->setCurrentWidget(plainBody_);
    } else {
        banner_->setCounts(0, 0, showRemote_);
        errorText_->setText(loadError_.value_or(QString()));
        waitingText_->setVisible(waiting_ && !loadError_);
        area_->setCurrentWidget(loadError_ ? error_ : progress_);
    }
    attachments_->setAttachments(parsed_ ? parsed_->visibleAttachments()
                                         : std::vector<MailAttachment>{});
    if (rendered_) {
        // The view is shown at its final size before the document starts:
        // a large one would otherwise be laid out once hidden or at the old
        // size, and again.
        layout()->activate();
        QPointer<ReaderView> self(this);
        body_->setContent(*rendered_, showRemote_, zoom(), [self](const LinkRecord& link) {
            if (self) {
                self->handleLink(link);
            }
        });
    }
    focusBody();
}

} // namespace qp
