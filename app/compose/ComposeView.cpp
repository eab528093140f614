/*
 * Builds one compose window: a header form with the address fields, subject and From menu, then
 * the attachment strip, the format bar and the text editor. Edits to the fields and subject are
 * written into draft_ as they happen. The body is copied from the editor only when outgoingDraft
 * is called, for sending or saving. send and saveDraft run the model's actions as coroutines that
 * hold this view weakly, so a closed window is never touched when the action completes. The draft
 * and text as first shown are kept for hasUnsavedChanges. Files reach addFiles from drops on the
 * view, drops on the editor and the Attach dialog.
 */
#include "app/compose/ComposeView.hpp"

#include "app/compose/AddressField.hpp"
#include "app/compose/AttachmentLoader.hpp"
#include "app/compose/AttachmentStrip.hpp"
#include "app/compose/ComposeTextEdit.hpp"
#include "app/compose/ContactsService.hpp"
#include "app/compose/FormatBar.hpp"
#include "app/compose/SpellHighlighter.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Preferences.hpp"
#include "app/model/Spawn.hpp"
#include "app/shell/Alerts.hpp"
#include "app/shell/Fonts.hpp"
#include "app/shell/Icons.hpp"
#include "app/shell/ShellText.hpp"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QVBoxLayout>

namespace qp {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The folder Attach last chose from, shared by every compose window of this
// run.
QString& lastAttachFolder() {
    // A function-local static is created on first use. It stays empty until the first choice is
    // made, so chooseFiles starts in the home folder the first time.
    static QString folder;
    return folder;
}

// Turns a captured exception into alert text. A std::exception gives its what() read as UTF-8; any
// other thrown value gives a fixed sentence.
QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("The operation couldn’t be completed.");
    }
}

} // namespace

// editor_ is created in the initializer list because the FormatBar and the text view below both
// take *editor_. The calls at the end fill the From menu and set row visibility, the attachment
// strip and the header font. The mode is applied last, after buildEditor has loaded the text.
ComposeView::ComposeView(AppModel& model, ComposeActions actions, ComposeDraft draft,
                         ContactsService& contacts, QWidget* parent)
    : QWidget(parent), model_(&model), actions_(std::move(actions)), draft_(std::move(draft)),
      editor_(new ComposeEditorController(this)) {
    setAcceptDrops(true);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    header_ = new QWidget(this);
    header_->setAutoFillBackground(true);
    header_->setBackgroundRole(QPalette::AlternateBase);
    form_ = new QFormLayout(header_);
    form_->setContentsMargins(16, 12, 16, 12);
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form_->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);

    // The preference is read each time a field asks, so toggling suggestions takes effect without
    // rebuilding the fields. It reads false once the preferences object is gone.
    const auto wanted = [prefs = QPointer<Preferences>(&model.preferences())] {
        return prefs && prefs->boolean(QStringLiteral("suggestFromContacts"));
    };
    // The member pointer lets one lambda bind each field to its own draft string. Only a Bcc
    // change re-runs updateRows, because a non-empty Bcc keeps that row visible even when the Bcc
    // action is off.
    const auto makeField = [&](const QString& label, std::string ComposeDraft::*member) {
        auto* field = new AddressField(contacts, wanted, header_);
        field->setText(QString::fromStdString(draft_.*member));
        connect(field, &AddressField::textChanged, this, [this, member](const QString& text) {
            draft_.*member = text.toStdString();
            if (member == &ComposeDraft::bcc) {
                updateRows();
            }
        });
        auto* title = new QLabel(label, header_);
        title->setTextFormat(Qt::PlainText);
        form_->addRow(title, field);
        return field;
    };
    to_ = makeField(QStringLiteral("To:"), &ComposeDraft::to);
    cc_ = makeField(QStringLiteral("Cc:"), &ComposeDraft::cc);
    bccField_ = makeField(QStringLiteral("Bcc:"), &ComposeDraft::bcc);
    subject_ = new QLineEdit(QString::fromStdString(draft_.subject), header_);
    subject_->setFrame(false);
    connect(subject_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.subject = text.toStdString();
        emit titleChanged(title());
    });
    form_->addRow(new QLabel(QStringLiteral("Subject:"), header_), subject_);
    from_ = new QComboBox(header_);
    from_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The item data is the account's id text. An id that does not parse leaves draft_.accountID
    // unchanged. activated fires only on a user choice, not on the setCurrentIndex calls in
    // updateFromMenu.
    connect(from_, &QComboBox::activated, this, [this](int index) {
        if (const auto id = UUID::fromString(from_->itemData(index).toString().toStdString())) {
            draft_.accountID = *id;
        }
    });
    // The combo box is wrapped in a row widget so that updateRows can hide the From row through
    // from_->parentWidget().
    auto* fromRow = new QWidget(header_);
    auto* fromLayout = new QHBoxLayout(fromRow);
    fromLayout->setContentsMargins(0, 0, 0, 0);
    fromLayout->addWidget(from_);
    fromLayout->addStretch(1);
    form_->addRow(new QLabel(QStringLiteral("From:"), header_), fromRow);
    stack->addWidget(header_);
    stack->addWidget(divider(this));

    strip_ = new AttachmentStrip(this);
    connect(strip_, &AttachmentStrip::removeRequested, this, &ComposeView::removeAttachment);
    stack->addWidget(strip_);
    stripDivider_ = divider(this);
    stack->addWidget(stripDivider_);

    formatBar_ = new FormatBar(*editor_, this);
    stack->addWidget(formatBar_);
    formatDivider_ = divider(this);
    stack->addWidget(formatDivider_);

    buildEditor();
    stack->addWidget(text_, 1);
    buildActions();

    connect(&model, &AppModel::accountsChanged, this, &ComposeView::updateFromMenu);
    connect(&model.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key == QStringLiteral("textSize")) {
            applyTextSize();
        }
    });
    updateFromMenu();
    updateRows();
    updateAttachments();
    applyTextSize();
    setRichText(draft_.isRichText);
}

ComposeView::~ComposeView() = default;

QString ComposeView::title() const {
    return draft_.subject.empty() ? QStringLiteral("New Message")
                                  : QString::fromStdString(draft_.subject);
}

// The subject is a plain line edit, not an AddressField, so it has no field here.
AddressField* ComposeView::field(Field which) const {
    switch (which) {
    case Field::to:
        return to_;
    case Field::cc:
        return cc_;
    case Field::bcc:
        return bccField_;
    case Field::subject:
        break;
    }
    return nullptr;
}

ComposeTextEdit* ComposeView::textView() const {
    return text_;
}

// The family preference is used only when it is set and installed; otherwise textFont's family
// stands. The size always comes from composeFontSize.
QFont ComposeView::composeFont() const {
    const Preferences& prefs = model_->preferences();
    const QString family = prefs.text(QStringLiteral("composeFontFamily"));
    const double size = prefs.composeFontSize();
    QFont font = textFont(size);
    if (!family.isEmpty() && QFontDatabase::hasFamily(family)) {
        font.setFamilies({family});
    }
    return font;
}

void ComposeView::buildEditor() {
    text_ = new ComposeTextEdit(*editor_, this);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setAcceptRichText(draft_.isRichText);
    text_->setUndoRedoEnabled(true);
    const QFont font = composeFont();
    text_->document()->setDefaultFont(font);
    text_->document()->setDocumentMargin(11);
    bool loaded = false;
    // Only a rich draft with stored HTML is loaded as HTML. Each inline part is keyed by "cid:"
    // plus its content ID, so loadHTML keeps exactly the images that point at a part. HTML that
    // yields no text falls back to the plain body.
    if (draft_.isRichText && draft_.initialHTML) {
        QMap<QUrl, QByteArray> pictures;
        for (const InlinePart& part : draft_.inlineParts) {
            pictures.insert(QUrl(QString::fromStdString("cid:" + part.contentID)),
                            QByteArray::fromStdString(part.data));
        }
        loaded = text_->loadHTML(QString::fromStdString(*draft_.initialHTML), pictures);
    }
    if (!loaded) {
        text_->setPlainText(QString::fromStdString(draft_.body));
    }
    // Clearing the stacks keeps the initial load from being undoable. Undo then stops at the text
    // as the window opened.
    text_->document()->clearUndoRedoStacks();
    QTextCursor start = text_->textCursor();
    start.setPosition(0);
    text_->setTextCursor(start);
    // The controller is attached only after the text is loaded. It takes the compose font as its
    // base font.
    editor_->attach(text_, font);
    editor_->onDropFiles = [this](const QList<QUrl>& urls) {
        addFiles(urls);
    };
    spelling_ = SpellHighlighter::forLocale(text_->document(), QLocale().name());
}

void ComposeView::buildActions() {
    send_ = new QAction(symbolIcon("paperplane"), QStringLiteral("Send"), this);
    send_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    send_->setToolTip(helpText(QStringLiteral("Send"), send_->shortcut()));
    connect(send_, &QAction::triggered, this, &ComposeView::send);

    attach_ = new QAction(symbolIcon("paperclip"), QStringLiteral("Attach"), this);
    attach_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    attach_->setToolTip(helpText(QStringLiteral("Attach Files"), attach_->shortcut()));
    connect(attach_, &QAction::triggered, this, &ComposeView::chooseFiles);

    format_ = new QActionGroup(this);
    format_->setExclusive(true);
    const QString formatHelp = QStringLiteral("Rich text is sent as HTML with a plain-text copy");
    plain_ = new QAction(QStringLiteral("Plain Text"), format_);
    rich_ = new QAction(QStringLiteral("Rich Text"), format_);
    // The group is exclusive, so choosing one action unchecks the other. The initial check is set
    // before any connection, so construction triggers no mode change.
    for (QAction* action : {plain_, rich_}) {
        action->setCheckable(true);
        action->setToolTip(formatHelp);
    }
    (draft_.isRichText ? rich_ : plain_)->setChecked(true);
    // Only rich_ is connected. Choosing Plain Text unchecks rich_ and sends toggled(false), so
    // each switch calls setRichText once.
    connect(rich_, &QAction::toggled, this, [this](bool on) { setRichText(on); });

    bcc_ = new QAction(QStringLiteral("Bcc"), this);
    bcc_->setCheckable(true);
    bcc_->setToolTip(QStringLiteral("Show Bcc field"));
    connect(bcc_, &QAction::toggled, this, [this](bool on) {
        showBcc_ = on;
        updateRows();
    });
    addActions({send_, attach_, plain_, rich_, bcc_});
}

bool ComposeView::rowVisible(QWidget* field) const {
    int row = -1;
    QFormLayout::ItemRole role;
    // getWidgetPosition leaves row at -1 for a widget that is not in the form.
    // isVisibleTo(header_) answers whether the row is shown, even while the window itself is
    // hidden.
    form_->getWidgetPosition(field, &row, &role);
    if (row < 0) {
        return false;
    }
    return form_->itemAt(row, QFormLayout::FieldRole)->widget()->isVisibleTo(header_);
}

// The Bcc row is shown while the Bcc action is on or the Bcc text is not empty. The From row is
// shown only with two or more accounts.
void ComposeView::updateRows() {
    form_->setRowVisible(bccField_, showBcc_ || !draft_.bcc.empty());
    form_->setRowVisible(from_->parentWidget(), model_ && model_->accounts().size() >= 2);
}

void ComposeView::updateFromMenu() {
    if (!model_) {
        return;
    }
    // The menu is rebuilt from scratch. The draft's account becomes the current item when it is
    // listed; otherwise the combo box shows its first item.
    from_->clear();
    for (const Account& account : model_->accounts()) {
        from_->addItem(QString::fromStdString(account.email),
                       QString::fromStdString(account.id.text()));
        if (account.id == draft_.accountID) {
            from_->setCurrentIndex(from_->count() - 1);
        }
    }
    updateRows();
}

void ComposeView::updateAttachments() {
    strip_->setAttachments(draft_.attachments);
    strip_->setVisible(!draft_.attachments.empty());
    stripDivider_->setVisible(!draft_.attachments.empty());
}

// Only the header's widgets (labels, fields and the From combo box, found recursively) follow the
// text-size preference. The editor keeps the compose font.
void ComposeView::applyTextSize() {
    const QFont font =
        textFont(usableTextSize(model_->preferences().real(QStringLiteral("textSize"))));
    for (QWidget* widget : header_->findChildren<QWidget*>()) {
        widget->setFont(font);
    }
}

void ComposeView::setRichText(bool rich) {
    draft_.isRichText = rich;
    editor_->setRichText(rich, composeFont());
    formatBar_->setVisible(rich);
    formatDivider_->setVisible(rich);
    // When the call comes from rich_'s toggled signal, the check already matches and nothing is
    // re-checked, which avoids a second round through toggled.
    if (rich_->isChecked() != rich) {
        (rich ? rich_ : plain_)->setChecked(true);
    }
}

void ComposeView::setSending(bool sending) {
    // Repeated calls with the same state return early, so sendingChanged is emitted only on a real
    // change. The editor is made read-only rather than disabled, so its text can still be
    // selected.
    if (sending_ == sending) {
        return;
    }
    sending_ = sending;
    for (QAction* action : {send_, attach_, plain_, rich_, bcc_}) {
        action->setEnabled(!sending);
    }
    header_->setEnabled(!sending);
    strip_->setEnabled(!sending);
    formatBar_->setEnabled(!sending);
    text_->setReadOnly(sending);
    emit sendingChanged(sending);
}

void ComposeView::showError(const QString& title, const QString& text) {
    // One alert per view: a still-open earlier alert is closed. The callback clears error_ when
    // the alert is dismissed, and the weak pointer skips this if the view was destroyed first.
    error_ = Error{title, text};
    if (alert_) {
        alert_->close();
    }
    alert_ = openErrorAlert(window(), title, text, [self = QPointer<ComposeView>(this)] {
        if (self) {
            self->error_.reset();
        }
    });
}

QString ComposeView::editorText() const {
    return text_ ? text_->bodyText() : QString();
}

void ComposeView::copyBody() {
    draft_.body = editorText().toStdString();
}

// The returned copy keeps only the inline parts whose "cid:" URL still appears among the editor's
// images. With parts a and b but only cid:a in the text, b is dropped. A plain draft drops every
// part, and draft_ itself keeps them all.
ComposeDraft ComposeView::outgoingDraft() {
    copyBody();
    ComposeDraft draft = draft_;
    const QList<QUrl> shown = draft.isRichText && text_ ? text_->imageSources() : QList<QUrl>();
    std::erase_if(draft.inlineParts, [&](const InlinePart& part) {
        return !shown.contains(QUrl(QString::fromStdString("cid:" + part.contentID)));
    });
    return draft;
}

// Plain mode sends no HTML. Rich mode with an empty text also gives none, through htmlString.
std::optional<std::string> ComposeView::htmlForDraft() const {
    return draft_.isRichText ? editor_->htmlString() : std::nullopt;
}

void ComposeView::send() {
    // While one send is running, further calls return here.
    if (sending_) {
        return;
    }
    setSending(true);
    const ComposeDraft draft = outgoingDraft();
    const auto html = htmlForDraft();
    const auto operation = actions_.send;
    QPointer<ComposeView> self(this);
    // The draft, the HTML and the operation are captured by value, so they outlive this call. A
    // missing operation is reported like any other failure. After the await, nothing on the view
    // is touched if it was destroyed meanwhile.
    spawn([self, draft, html, operation]() -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            if (!operation) {
                throw std::runtime_error("Sending is not available.");
            }
            auto pending = operation(draft, html);
            co_await pending;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        if (failure) {
            self->showError(QStringLiteral("Message Not Sent"), failureText(failure));
        } else {
            // Only a successful send finishes the close state. Sending is switched off again in
            // both outcomes.
            self->closeState_.finish();
        }
        self->setSending(false);
    });
}

// Unlike send, this does not switch the view into the sending state. It returns true on success,
// and shows the error only if the view still exists.
QCoro::Task<bool> ComposeView::saveDraft() {
    const ComposeDraft draft = outgoingDraft();
    const auto html = htmlForDraft();
    const auto operation = actions_.saveDraft;
    QPointer<ComposeView> self(this);
    std::exception_ptr failure;
    try {
        if (!operation) {
            throw std::runtime_error("Saving drafts is not available.");
        }
        auto pending = operation(draft, html);
        co_await pending;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        self->showError(QStringLiteral("Draft Not Saved"), failureText(failure));
    }
    co_return !failure;
}

void ComposeView::addFiles(const QList<QUrl>& urls) {
    // The bytes already attached are summed and passed to the loader. Accepted files are appended
    // in the order returned, and rejected ones are reported in one alert; one call can do both.
    std::int64_t total = 0;
    for (const OutgoingAttachment& attachment : draft_.attachments) {
        total += static_cast<std::int64_t>(attachment.data.size());
    }
    AttachmentLoader::Outcome outcome = AttachmentLoader::load(urls, total);
    if (!outcome.accepted.empty()) {
        for (OutgoingAttachment& attachment : outcome.accepted) {
            draft_.attachments.push_back(std::move(attachment));
        }
        updateAttachments();
    }
    if (!outcome.rejected.isEmpty()) {
        showError(QStringLiteral("Some Files Weren’t Attached"),
                  AttachmentLoader::refusalText(outcome.rejected));
    }
}

void ComposeView::removeAttachment(const UUID& id) {
    // Every attachment with that id is removed, then the strip is refreshed.
    std::erase_if(draft_.attachments,
                  [&](const OutgoingAttachment& attachment) { return attachment.id == id; });
    updateAttachments();
}

void ComposeView::chooseFiles() {
    QString& lastFolder = lastAttachFolder();
    // The remembered folder is checked again because it may have been removed or renamed since it
    // was chosen.
    if (lastFolder.isEmpty() || !QFileInfo(lastFolder).isDir()) {
        lastFolder = QDir::homePath();
    }
    auto* dialog = new QFileDialog(window(), QStringLiteral("Attach Files"), lastFolder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // Read on acceptance: the widget dialog announces filesSelected and the
    // native ones urlsSelected, but both are accepted with their choice.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const QList<QUrl> urls = dialog->selectedUrls();
        if (!urls.isEmpty() && urls.constFirst().isLocalFile()) {
            // The folder of the first chosen file is remembered for the next Attach in any compose
            // window.
            lastAttachFolder() = QFileInfo(urls.constFirst().toLocalFile()).absolutePath();
        }
        addFiles(urls);
    });
    dialog->open();
}

// Before the first show, original_ is unset, so nothing counts as unsaved. The body is compared
// through the editor's text because draft_.body is only copied when sending or saving. The From
// account and the text mode are not compared.
bool ComposeView::hasUnsavedChanges() const {
    if (!original_) {
        return false;
    }
    const ComposeDraft& first = *original_;
    if (draft_.to != first.to || draft_.cc != first.cc || draft_.bcc != first.bcc ||
        draft_.subject != first.subject) {
        return true;
    }
    if (editorText() != originalText_) {
        return true;
    }
    return draft_.attachments != first.attachments;
}

void ComposeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The snapshot is taken on the first show only; later shows keep it.
    if (!original_) {
        original_ = draft_;
        originalText_ = editorText();
        // With the recipients given (a reply), the user writes the text
        // first, from its top, above any quoted text.
        if (draft_.to.empty()) {
            to_->lineEdit()->setFocus(Qt::OtherFocusReason);
        } else {
            QTextCursor start = text_->textCursor();
            start.setPosition(0);
            text_->setTextCursor(start);
            text_->setFocus(Qt::OtherFocusReason);
        }
    }
}

void ComposeView::dragEnterEvent(QDragEnterEvent* event) {
    // Any URL drag is accepted here, local or not. addFiles and the loader decide which URLs
    // become attachments, and the rest are reported.
    if (event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QWidget::dragEnterEvent(event);
}

void ComposeView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QWidget::dragMoveEvent(event);
}

void ComposeView::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        addFiles(event->mimeData()->urls());
        return;
    }
    QWidget::dropEvent(event);
}

} // namespace qp
