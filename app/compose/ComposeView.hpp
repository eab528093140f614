#pragma once

#include "app/compose/ComposeActions.hpp"
#include "app/compose/ComposeCloseState.hpp"
#include "app/compose/ComposeEditorController.hpp"
#include "app/model/ComposeDraft.hpp"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QComboBox;
class QFormLayout;
class QLineEdit;
#include <QMessageBox>

namespace qp {

class AddressField;
class AppModel;
class AttachmentStrip;
class ComposeTextEdit;
class ContactsService;
class FormatBar;
class SpellHighlighter;

// The content of one compose window: the header (To, Cc, Bcc, Subject,
// From), the attachment strip and format bar when they have something to
// show, and the editor; the actions of the window's toolbar; sending and
// saving through the model; and the alert that says what went wrong. The
// view edits its own copy of the draft.
class ComposeView : public QWidget {
    Q_OBJECT
public:
    enum class Field { to, cc, bcc, subject };
    struct Error {
        QString title;
        QString text;
    };

    ComposeView(AppModel& model, ComposeActions actions, ComposeDraft draft,
                ContactsService& contacts, QWidget* parent = nullptr);
    ~ComposeView() override;

    // The draft as the fields now hold it (the body as last copied from the
    // editor).
    const ComposeDraft& draft() const { return draft_; }
    bool sending() const { return sending_; }
    const std::optional<Error>& error() const { return error_; }
    ComposeCloseState& closeState() { return closeState_; }
    ComposeEditorController& editor() { return *editor_; }
    QString title() const;
    bool showBcc() const { return showBcc_; }

    // Starts a send; the window closes when it succeeds, else the alert.
    void send();
    // Saves the draft; true when it was stored, else the alert and false.
    QCoro::Task<bool> saveDraft();
    // Attaches what it can of `urls` and names the refused files in an alert.
    void addFiles(const QList<QUrl>& urls);
    // Opens the file chooser of Attach, in the folder last chosen from (by
    // any compose window), else in the home folder.
    void chooseFiles();
    void removeAttachment(const UUID& id);
    // Fields, text or attachments differ from the draft as first shown. The
    // text is compared with the editor's own text as first shown, which is
    // the draft's body after the editor's rewriting (CRLF, CR and U+2028 to
    // LF, HTML to text).
    bool hasUnsavedChanges() const;
    // The editor's whole text ("" without a text view), no-break spaces kept.
    QString editorText() const;

    // The toolbar's actions, placed by the window.
    QAction* sendAction() const { return send_; }
    QAction* attachAction() const { return attach_; }
    QAction* plainTextAction() const { return plain_; }
    QAction* richTextAction() const { return rich_; }
    QAction* bccAction() const { return bcc_; }

    AddressField* field(Field which) const;
    QLineEdit* subjectField() const { return subject_; }
    QComboBox* fromMenu() const { return from_; }
    ComposeTextEdit* textView() const;
    FormatBar* formatBar() const { return formatBar_; }
    AttachmentStrip* attachmentStrip() const { return strip_; }
    bool rowVisible(QWidget* field) const;
    SpellHighlighter* spellHighlighter() const { return spelling_.get(); }

    // The compose font: "composeFontFamily" when the desktop has it, else the
    // system font, at "composeFontSize" pixels (13 outside 8 to 48).
    QFont composeFont() const;

signals:
    void titleChanged(const QString& title);
    void sendingChanged(bool sending);

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildHeader();
    void buildEditor();
    void buildActions();
    void updateFromMenu();
    void updateRows();
    void updateAttachments();
    void applyTextSize();
    void setRichText(bool rich);
    void setSending(bool sending);
    void showError(const QString& title, const QString& text);
    void copyBody();
    // The draft to send or save: the body copied, and only the inline
    // pictures that the rich text still shows.
    ComposeDraft outgoingDraft();
    std::optional<std::string> htmlForDraft() const;

    QPointer<AppModel> model_;
    ComposeActions actions_;
    ComposeDraft draft_;
    std::optional<ComposeDraft> original_;
    QString originalText_; // the editor's text as first shown
    bool showBcc_ = false;
    bool sending_ = false;
    ComposeCloseState closeState_;
    std::optional<Error> error_;
    ComposeEditorController* editor_;

    QWidget* header_ = nullptr;
    QFormLayout* form_ = nullptr;
    AddressField* to_ = nullptr;
    AddressField* cc_ = nullptr;
    AddressField* bccField_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QComboBox* from_ = nullptr;
    AttachmentStrip* strip_ = nullptr;
    QWidget* stripDivider_ = nullptr;
    FormatBar* formatBar_ = nullptr;
    QWidget* formatDivider_ = nullptr;
    ComposeTextEdit* text_ = nullptr;
    std::unique_ptr<SpellHighlighter> spelling_;
    QPointer<QMessageBox> alert_;

    QAction* send_ = nullptr;
    QAction* attach_ = nullptr;
    QAction* plain_ = nullptr;
    QAction* rich_ = nullptr;
    QAction* bcc_ = nullptr;
    QActionGroup* format_ = nullptr;
};

} // namespace qp
