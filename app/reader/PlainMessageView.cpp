#include "app/reader/PlainMessageView.hpp"

#include "app/reader/ReaderText.hpp"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace qp {

namespace {

// The web view's body text is 14 px at 100 %.
constexpr double textPixels = 14;

// The text view lays out a paragraph whole, at once: a body that is one
// enormous line (machine-made or hostile) would hold the window for many
// seconds, where the same text in lines shows at once.
QString inBlocks(const QString& text) {
    constexpr qsizetype lookBack = 256;
    QString out;
    qsizetype lineStart = 0;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n')) {
            lineStart = i + 1;
            continue;
        }
        if (i - lineStart < PlainMessageView::maxBlock) {
            continue;
        }
        // text[lineStart, i) is a whole block: cut after its last space near
        // the end, else at i, never inside a surrogate pair.
        qsizetype cut = i;
        for (qsizetype j = i; j > i - lookBack; --j) {
            if (text[j - 1] == QLatin1Char(' ')) {
                cut = j;
                break;
            }
        }
        if (cut == i && text[cut].isLowSurrogate()) {
            --cut;
        }
        if (out.isEmpty()) {
            out.reserve(text.size() + text.size() / PlainMessageView::maxBlock + 1);
        }
        out.append(QStringView(text).mid(copied, cut - copied));
        out.append(QLatin1Char('\n'));
        copied = cut;
        lineStart = cut;
    }
    if (copied == 0) {
        return text;
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

} // namespace

PlainMessageView::PlainMessageView(QWidget* parent)
    : QWidget(parent), notice_(new QLabel(QString::fromUtf8(ReaderText::largeMessage), this)),
      text_(new QPlainTextEdit(this)) {
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setContentsMargins(8, 6, 8, 6);
    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setUndoRedoEnabled(false);
    text_->document()->setDocumentMargin(8);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Every line wraps, so nothing lies to the side.
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->installEventFilter(this);
    setFocusProxy(text_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(notice_);
    layout->addWidget(text_, 1);
    setZoom(1.0);
}

void PlainMessageView::setText(const QString& text) {
    text_->setPlainText(inBlocks(text));
}

void PlainMessageView::setZoom(double zoom) {
    if (zoom == zoom_) {
        return;
    }
    zoom_ = zoom;
    QFont font = text_->font();
    font.setPixelSize(std::max(1, qRound(textPixels * zoom)));
    text_->setFont(font);
}

QString PlainMessageView::text() const {
    return text_->toPlainText();
}

QWidget* PlainMessageView::keyTarget() const {
    return text_;
}

bool PlainMessageView::eventFilter(QObject* watched, QEvent* event) {
    // Space pages and Home and End jump through the message as they do in
    // the web view; the text view itself scrolls only by arrows and pages.
    if (watched == text_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        std::optional<QAbstractSlider::SliderAction> action;
        if (key->key() == Qt::Key_Space && modifiers == Qt::NoModifier) {
            action = QAbstractSlider::SliderPageStepAdd;
        } else if (key->key() == Qt::Key_Space && modifiers == Qt::ShiftModifier) {
            action = QAbstractSlider::SliderPageStepSub;
        } else if (key->key() == Qt::Key_Home &&
                   (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier)) {
            action = QAbstractSlider::SliderToMinimum;
        } else if (key->key() == Qt::Key_End &&
                   (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier)) {
            action = QAbstractSlider::SliderToMaximum;
        }
        if (action) {
            text_->verticalScrollBar()->triggerAction(*action);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qp
