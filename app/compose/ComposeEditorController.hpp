#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QTextBlockFormat>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QTextCharFormat;

namespace qp {

class ComposeTextEdit;

// What the compose view, its editor and its format bar share for one window:
// the text view (held weakly), the font that runs without a size count as,
// the HTML export, the drop callback, and the formatting edits. Each edit is
// one undo step on the selection, or changes only the typing format at an
// insertion point; every operation does nothing once the text view is gone.
class ComposeEditorController : public QObject {
    Q_OBJECT
public:
    enum class FontTrait { italic = 1, bold = 2 };
    enum class ListKind { bulleted = 0, numbered = 1 };

    static constexpr int minimumFontSize = 8;
    static constexpr int maximumFontSize = 72;
    static constexpr qreal listMarkerTab = 12;
    static constexpr qreal listTextTab = 28;
    // The block property that records a paragraph's list kind.
    static constexpr int listKindProperty = 0x100000 + 1; // QTextFormat::UserProperty + 1

    explicit ComposeEditorController(QObject* parent = nullptr);

    ComposeTextEdit* textView() const { return textView_; }
    // Links the controller to its text view (weakly) and sets the base font.
    void attach(ComposeTextEdit* textView, const QFont& baseFont);
    const QFont& baseFont() const { return baseFont_; }
    // The base font's size in pixels.
    int baseSize() const;

    std::function<void(const QList<QUrl>&)> onDropFiles;

    // The whole text as UTF-8 HTML; none with no text view or an empty text.
    std::optional<std::string> htmlString() const;
    // Rich or plain mode; to plain keeps the characters and drops all
    // formatting for good. Nothing happens when the mode is already `rich`.
    void setRichText(bool rich, const QFont& font);

    void adjustFontSize(int delta);
    void resetFontSize();
    void toggleFontTrait(FontTrait trait);
    void toggleUnderline();
    void toggleStrikethrough();
    void setAlignment(Qt::Alignment alignment);
    void toggleList(ListKind kind);
    // Applies the font chooser's family, style and size, and the colour
    // chooser's colour, to the selection or the typing format.
    void applyFont(const QFont& font);
    void applyColor(const QColor& color);

    // The selection as (start, end) when it is not empty; none at an
    // insertion point.
    std::vector<std::pair<int, int>> selectedRanges() const;

    // The paragraph format of a list item (adding) or of a paragraph taken
    // out of a list, from `base`.
    static QTextBlockFormat listBlockFormat(const QTextBlockFormat& base, bool adding,
                                            ListKind kind);
    // The marker of item `number` (from 1).
    static QString listMarker(ListKind kind, int number);

    // The pixel size a run's format stands for (the base size without one).
    int runSize(const QTextCharFormat& format) const;

private:
    // Applies `change` to the typing format at an insertion point, else to
    // every run of the selection in one edit block.
    void editRuns(const std::function<void(QTextCharFormat&)>& change, bool focus = true);
    // Whether `test` holds for the typing format (insertion point) or for
    // every run of the selection.
    bool everyRun(const std::function<bool(const QTextCharFormat&)>& test) const;
    void focusEditor() const;

    QPointer<ComposeTextEdit> textView_;
    QFont baseFont_;
};

} // namespace qp
