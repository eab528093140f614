/*
 * Builds the bar that reports blocked remote images and tracking images: a remote-content label
 * with its load button, and a tracker label, in one row. setCounts decides which of these, and the
 * bar itself, are shown. A click on the button is passed on as the loadRemoteContent signal.
 */
#include "app/reader/RemoteContentBanner.hpp"

#include "app/reader/ReaderText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace qp {

RemoteContentBanner::RemoteContentBanner(QWidget* parent)
    : QWidget(parent), remote_(new QLabel(QString::fromUtf8(ReaderText::remoteContent), this)),
      load_(new QPushButton(QString::fromUtf8(ReaderText::loadRemoteContent), this)),
      trackers_(new QLabel(this)) {
    remote_->setTextFormat(Qt::PlainText);
    trackers_->setTextFormat(Qt::PlainText);
    trackers_->setForegroundRole(QPalette::PlaceholderText);
    // A plain-text tooltip: Qt would guess rich text from "<".
    trackers_->setToolTip(QString::fromUtf8(ReaderText::trackerTooltip).toHtmlEscaped());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 7, 20, 7);
    layout->setSpacing(12);
    layout->addWidget(remote_);
    layout->addStretch(1);
    layout->addWidget(load_);
    layout->addWidget(trackers_);
    connect(load_, &QPushButton::clicked, this, &RemoteContentBanner::loadRemoteContent);
    // Starts hidden, since both counts are zero.
    setCounts(0, 0, false);
}

void RemoteContentBanner::setCounts(std::int64_t blockedRemoteImages, std::int64_t trackers,
                                    bool showRemote) {
    // The load offer disappears once remote content is shown. The bar's own visibility depends
    // only on the two counts.
    const bool offerRemote = blockedRemoteImages >= 1 && !showRemote;
    remote_->setVisible(offerRemote);
    load_->setVisible(offerRemote);
    trackers_->setVisible(trackers >= 1);
    trackers_->setText(ReaderText::trackers(trackers));
    setVisible(blockedRemoteImages > 0 || trackers > 0);
}

} // namespace qp
