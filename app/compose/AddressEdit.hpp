#pragma once

#include <QTextEdit>

namespace qp {

// The text box of a recipient field: one line of plain text as far as the
// user's keys go (Return passes on to the window, Tab moves on, pasted line
// breaks become spaces), shown wrapped at the field's width and grown to
// `maxLines` lines before it scrolls, so a long line of recipients (Reply
// All to many) is read from its start like any other text.
class AddressEdit : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int maxLines = 4;

    explicit AddressEdit(QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    // Replaces the text (and its undo history), the cursor at its end.
    void setText(const QString& text);
    int cursorPosition() const;
    void setCursorPosition(int position);
    void end(bool mark);
    // The cursor at the start and the text shown from its first line.
    void showStart();
    // How many lines the text takes at the present width.
    int lineCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void lineChanged(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();
};

} // namespace qp
