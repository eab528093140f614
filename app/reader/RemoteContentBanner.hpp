#pragma once

#include <QWidget>
#include <cstdint>

class QLabel;
class QPushButton;

namespace qp {

// The bar above the message about what was kept out: remote content (with the
// button that loads it) and tracking images (never loaded). Hidden when there
// is nothing to say.
class RemoteContentBanner : public QWidget {
    Q_OBJECT
public:
    explicit RemoteContentBanner(QWidget* parent = nullptr);

    void setCounts(std::int64_t blockedRemoteImages, std::int64_t trackers, bool showRemote);

    QLabel* remoteLabel() const { return remote_; }
    QPushButton* loadButton() const { return load_; }
    QLabel* trackerLabel() const { return trackers_; }

signals:
    void loadRemoteContent();

private:
    QLabel* remote_;
    QPushButton* load_;
    QLabel* trackers_;
};

} // namespace qp
