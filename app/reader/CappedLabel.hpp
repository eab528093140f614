#pragma once

#include <QLabel>
#include <QString>

namespace qp {

// A selectable plain-text label that shows at most `maxLines` wrapped lines:
// a longer text is cut at the end of the last line with "…". A click (that
// selects nothing) shows the whole text, the next one cuts it again; a new
// text starts cut.
class CappedLabel : public QLabel {
    Q_OBJECT
public:
    CappedLabel(int maxLines, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    // The text does not fit in maxLines at the label's width.
    bool isCapped() const { return capped_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refit();

    int maxLines_;
    QString full_;
    bool capped_ = false;
    bool expanded_ = false;
    bool pressedWithSelection_ = false;
};

} // namespace qp
