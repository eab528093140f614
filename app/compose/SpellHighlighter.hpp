#pragma once

#include <QStringList>
#include <QSyntaxHighlighter>
#include <memory>

class Hunspell;

namespace qp {

// Underlines misspelt words of the compose editor with Hunspell, in the
// dictionary of the user's language. The marks live in the layout only, so
// they never reach the message's HTML.
class SpellHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // The dictionary for `localeName` ("de_CH"): the exact one, else one of
    // the same language; none when none is installed.
    static std::unique_ptr<SpellHighlighter>
    forLocale(QTextDocument* document, const QString& localeName,
              const QStringList& folders = defaultFolders());
    static QStringList defaultFolders();

    ~SpellHighlighter() override;

    bool isCorrect(const QString& word) const;
    const QString& dictionary() const { return dictionary_; }

protected:
    void highlightBlock(const QString& text) override;

private:
    SpellHighlighter(QTextDocument* document, const QString& affPath, const QString& dicPath);
    std::unique_ptr<Hunspell> hunspell_;
    QString dictionary_;
    bool utf8_ = true;
};

} // namespace qp
