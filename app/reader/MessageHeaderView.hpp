#pragma once

#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;

namespace qp {

class CappedLabel;

// The reader's header: the subject, then From, To, Cc (only when there is
// one) and Date. Every text is plain text: a sender's markup is never
// interpreted. To and Cc show at most 3 lines; a click shows them whole.
class MessageHeaderView : public QWidget {
    Q_OBJECT
public:
    static constexpr int recipientLines = 3;

    struct Texts {
        QString subject;
        QString from;
        QString to;
        QString cc; // empty: no Cc row
        QString date;
    };

    explicit MessageHeaderView(QWidget* parent = nullptr);

    void setTexts(const Texts& texts);
    // The header's font size in points.
    void setTextSize(double points);

    QLabel* subjectLabel() const { return subject_; }
    QLabel* fromLabel() const { return from_; }
    CappedLabel* toLabel() const { return to_; }
    CappedLabel* ccLabel() const { return cc_; }
    QLabel* dateLabel() const { return date_; }
    bool ccShown() const;

private:
    QLabel* subject_;
    QLabel* from_;
    CappedLabel* to_;
    QLabel* ccTitle_;
    CappedLabel* cc_;
    QLabel* date_;
};

} // namespace qp
