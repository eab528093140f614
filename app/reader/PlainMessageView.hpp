#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace qp {

// Shows a message body too large for the web view as plain text in a native
// read-only text widget, under a line that says so. Nothing of the text is
// interpreted: links are not clickable and nothing is loaded.
class PlainMessageView : public QWidget {
    Q_OBJECT
public:
    explicit PlainMessageView(QWidget* parent = nullptr);

    // Lines longer than this are shown in blocks of at most this many
    // characters, cut after a space where there is one near the end.
    static constexpr qsizetype maxBlock = 4096;

    void setText(const QString& text);
    // 1.0 = the web view's own text size.
    void setZoom(double zoom);

    QString text() const;
    QLabel* notice() const { return notice_; }
    QPlainTextEdit* textView() const { return text_; }
    // The widget that holds keyboard focus while the body has it.
    QWidget* keyTarget() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* notice_;
    QPlainTextEdit* text_;
    double zoom_ = 0;
};

} // namespace qp
