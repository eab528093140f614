/*
 * Finds a Hunspell dictionary for a locale and underlines misspelt words each time Qt
 * re-highlights a text block. forLocale searches the folders for an exact .dic and .aff pair, then
 * for any pair of the same language, and builds the highlighter only when one is found. The
 * private constructor loads Hunspell and notes whether the dictionary is UTF-8. highlightBlock
 * splits a block into words and asks isCorrect about each; isCorrect converts the word to the
 * dictionary's encoding before calling spell.
 */
#include "app/compose/SpellHighlighter.hpp"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <hunspell/hunspell.hxx>

namespace qp {

QStringList SpellHighlighter::defaultFolders() {
    return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell/dicts")};
}

std::unique_ptr<SpellHighlighter> SpellHighlighter::forLocale(QTextDocument* document,
                                                              const QString& localeName,
                                                              const QStringList& folders) {
    // "de_CH" gives "de"; a name without an underscore gives itself.
    const QString language = localeName.section(QLatin1Char('_'), 0, 0);
    QString found;
    // First pass: folders in the given order, and the first folder holding both files of the exact
    // name wins.
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (QFileInfo::exists(dir.filePath(localeName + QStringLiteral(".dic"))) &&
            QFileInfo::exists(dir.filePath(localeName + QStringLiteral(".aff")))) {
            found = dir.filePath(localeName);
            break;
        }
    }
    // Second pass, reached only without an exact match: names such as "de_AT.dic" or "de.dic",
    // sorted by name, and the first with its .aff beside it is taken, so "de_AT" comes before
    // "de_CH".
    if (found.isEmpty() && !language.isEmpty()) {
        for (const QString& folder : folders) {
            const QDir dir(folder);
            const QStringList names = dir.entryList(
                {language + QStringLiteral("_*.dic"), language + QStringLiteral(".dic")},
                QDir::Files, QDir::Name);
            for (const QString& name : names) {
                // completeBaseName drops only the last suffix: "de_AT.dic" gives "de_AT".
                const QString base = dir.filePath(QFileInfo(name).completeBaseName());
                if (QFileInfo::exists(base + QStringLiteral(".aff"))) {
                    found = base;
                    break;
                }
            }
            if (!found.isEmpty()) {
                break;
            }
        }
    }
    if (found.isEmpty()) {
        return nullptr;
    }
    return std::unique_ptr<SpellHighlighter>(new SpellHighlighter(
        document, found + QStringLiteral(".aff"), found + QStringLiteral(".dic")));
}

SpellHighlighter::SpellHighlighter(QTextDocument* document, const QString& affPath,
                                   const QString& dicPath)
    : QSyntaxHighlighter(document),
      hunspell_(std::make_unique<Hunspell>(QFile::encodeName(affPath).constData(),
                                           QFile::encodeName(dicPath).constData())),
      dictionary_(QFileInfo(dicPath).completeBaseName()) {
    // The comparison is done in upper case, so "utf-8" also counts; every other encoding is
    // treated as Latin-1.
    const QString encoding = QString::fromStdString(hunspell_->get_dict_encoding()).toUpper();
    utf8_ = encoding == QStringLiteral("UTF-8");
}

SpellHighlighter::~SpellHighlighter() = default;

bool SpellHighlighter::isCorrect(const QString& word) const {
    std::string encoded;
    if (utf8_) {
        encoded = word.toStdString();
    } else {
        // Latin-1 dictionaries; a word they cannot spell out is let be.
        for (const QChar c : word) {
            if (c.unicode() > 0xFF) {
                return true;
            }
        }
        encoded = word.toLatin1().toStdString();
    }
    return hunspell_->spell(encoded);
}

void SpellHighlighter::highlightBlock(const QString& text) {
    QTextCharFormat misspelt;
    misspelt.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    misspelt.setUnderlineColor(Qt::red);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = -1;
    // The loop keeps going at the text's end while a word is open, so a word that ends the block
    // still meets its end boundary; toNextBoundary returning -1 then stops it.
    while (finder.position() < text.size() || start >= 0) {
        const auto reasons = finder.boundaryReasons();
        if ((reasons & QTextBoundaryFinder::StartOfItem) && start < 0) {
            start = finder.position();
        }
        if ((reasons & QTextBoundaryFinder::EndOfItem) && start >= 0) {
            const QString word = text.mid(start, finder.position() - start);
            // Tokens holding digits or underscores, such as "abc123" or "foo_bar", are never
            // marked.
            bool letters = !word.isEmpty();
            for (const QChar c : word) {
                if (c.isDigit() || c == QLatin1Char('_')) {
                    letters = false;
                    break;
                }
            }
            if (letters && !isCorrect(word)) {
                // setFormat marks only this word's span within the current block.
                setFormat(static_cast<int>(start), static_cast<int>(word.size()), misspelt);
            }
            start = -1;
        }
        if (finder.toNextBoundary() < 0) {
            break;
        }
    }
}

} // namespace qp
