#pragma once

#include <QObject>
#include <QPointer>

namespace qp {

class Preferences;

// The text-size keys for the whole application: installed on the application
// object, it catches Ctrl+= / Ctrl++ (bigger), Ctrl+- (smaller) and Ctrl+0
// (actual size). With an editable rich-text QTextEdit focused, bigger and
// smaller resize its selection instead and the preference stays.
class TextSizeKeyFilter : public QObject {
    Q_OBJECT
public:
    explicit TextSizeKeyFilter(Preferences& preferences, QObject* parent = nullptr);

    // Installs one filter on the application (a second call does nothing).
    static TextSizeKeyFilter* install(Preferences& preferences);

    // Steps the focused rich-text editor's selection, else the preference.
    void stepTextSize(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Preferences& preferences_;
};

} // namespace qp
