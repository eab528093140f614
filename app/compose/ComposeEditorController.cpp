/*
 * Carries out a compose editor's formatting commands on the ComposeTextEdit given to attach: size,
 * bold, italic, underline, strike-through, font, colour, alignment and lists. Character commands
 * go through editRuns. With no selection, editRuns changes the typing format; otherwise it
 * rewrites each run of uniform formatting inside the selection as one undo step. Toggles first ask
 * everyRun whether every run already has the trait. Runs with no size or trait of their own are
 * measured against baseFont_, and lists are marker text plus a block property and tab stops.
 */
#include "app/compose/ComposeEditorController.hpp"

#include "app/compose/ComposeTextEdit.hpp"
#include "app/shell/Fonts.hpp"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace qp {

ComposeEditorController::ComposeEditorController(QObject* parent)
    : QObject(parent), baseFont_(textFont(13)) {}

void ComposeEditorController::attach(ComposeTextEdit* textView, const QFont& baseFont) {
    textView_ = textView;
    baseFont_ = baseFont;
}

int ComposeEditorController::baseSize() const {
    // A pixel size wins; otherwise the point size is rounded, so 12.6 points gives 13.
    return baseFont_.pixelSize() > 0 ? baseFont_.pixelSize()
                                     : static_cast<int>(std::lround(baseFont_.pointSizeF()));
}

std::optional<std::string> ComposeEditorController::htmlString() const {
    // An empty document gives none rather than the HTML of an empty page.
    if (!textView_ || textView_->document()->isEmpty()) {
        return std::nullopt;
    }
    return textView_->document()->toHtml().toUtf8().toStdString();
}

void ComposeEditorController::setRichText(bool rich, const QFont& font) {
    // Nothing happens without a view or when the mode already matches, so fonts are not reset
    // needlessly.
    if (!textView_ || textView_->acceptRichText() == rich) {
        return;
    }
    textView_->setAcceptRichText(rich);
    if (!rich) {
        // The document's own setPlainText: the edit's would keep the
        // cursor's format for the new text.
        textView_->document()->setPlainText(textView_->bodyText());
    }
    textView_->document()->setDefaultFont(font);
    // The typing format is cleared so text typed next carries no leftover run formatting.
    // baseFont_ is also changed so sizes and traits are measured against the new font.
    textView_->setCurrentCharFormat(QTextCharFormat());
    baseFont_ = font;
}

std::vector<std::pair<int, int>> ComposeEditorController::selectedRanges() const {
    if (!textView_) {
        return {};
    }
    const QTextCursor cursor = textView_->textCursor();
    if (!cursor.hasSelection()) {
        return {};
    }
    // A QTextCursor holds one selection, so there is at most one range; the callers loop over
    // ranges all the same.
    return {{cursor.selectionStart(), cursor.selectionEnd()}};
}

void ComposeEditorController::focusEditor() const {
    // The focus is set only while the view sits in a window.
    if (textView_ && textView_->window()) {
        textView_->setFocus(Qt::OtherFocusReason);
    }
}

int ComposeEditorController::runSize(const QTextCharFormat& format) const {
    if (format.hasProperty(QTextFormat::FontPixelSize) &&
        format.intProperty(QTextFormat::FontPixelSize) > 0) {
        return format.intProperty(QTextFormat::FontPixelSize);
    }
    // Imported HTML may give sizes in points; a point of the design is a
    // pixel here.
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0) {
        return static_cast<int>(std::lround(format.fontPointSize()));
    }
    // A run without a size of its own has the base size.
    return baseSize();
}

namespace {

// Calls `visit` with a cursor selecting each run of identical formats inside
// [start, end).
void forEachRun(QTextDocument& document, int start, int end,
                const std::function<void(QTextCursor&)>& visit) {
    // Visits blocks from the one holding start up to the last block beginning before end.
    for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Each fragment is clipped to [start, end): a fragment covering 5 to 15, with start 8
            // and end 12, gives a cursor over 8 to 12.
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to) {
                continue;
            }
            QTextCursor cursor(&document);
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            visit(cursor);
        }
    }
}

} // namespace

void ComposeEditorController::editRuns(const std::function<void(QTextCharFormat&)>& change,
                                       bool focus) {
    if (!textView_) {
        return;
    }
    if (focus) {
        // applyFont and applyColor pass false and leave the focus where it is.
        focusEditor();
    }
    const auto ranges = selectedRanges();
    if (ranges.empty()) {
        // With no selection, only the format for text typed next changes.
        QTextCharFormat typing = textView_->currentCharFormat();
        change(typing);
        textView_->setCurrentCharFormat(typing);
        return;
    }
    QTextDocument& document = *textView_->document();
    QTextCursor group(&document);
    // One edit block makes the whole change a single undo step.
    group.beginEditBlock();
    for (const auto& [start, end] : ranges) {
        // The runs are read first: changing one may merge it with the next.
        std::vector<std::tuple<int, int, QTextCharFormat>> runs;
        forEachRun(document, start, end, [&](QTextCursor& run) {
            QTextCursor inside(&document);
            // A cursor's charFormat is that of the character before it, so position + 1 reads the
            // run's own first character.
            inside.setPosition(run.selectionStart() + 1);
            runs.emplace_back(run.selectionStart(), run.selectionEnd(), inside.charFormat());
        });
        for (auto& [from, to, format] : runs) {
            change(format);
            QTextCursor run(&document);
            run.setPosition(from);
            run.setPosition(to, QTextCursor::KeepAnchor);
            // Only formats change here, never text, so the saved positions stay valid after
            // earlier runs merge.
            run.setCharFormat(format);
        }
    }
    group.endEditBlock();
}

bool ComposeEditorController::everyRun(
    const std::function<bool(const QTextCharFormat&)>& test) const {
    if (!textView_) {
        return false;
    }
    const auto ranges = selectedRanges();
    if (ranges.empty()) {
        // With no selection, the typing format is what is tested.
        return test(textView_->currentCharFormat());
    }
    QTextDocument& document = *textView_->document();
    bool all = true;
    for (const auto& [start, end] : ranges) {
        forEachRun(document, start, end, [&](QTextCursor& run) {
            // After the first failing run the rest are skipped, since the result can only stay
            // false.
            if (!all) {
                return;
            }
            QTextCursor inside(&document);
            inside.setPosition(run.selectionStart() + 1);
            all = test(inside.charFormat());
        });
    }
    return all;
}

void ComposeEditorController::adjustFontSize(int delta) {
    editRuns([&](QTextCharFormat& format) {
        // The size is kept within minimumFontSize and maximumFontSize; a 13-pixel run with delta
        // +2 becomes 15. The point size is cleared so only the pixel size applies.
        const int size = std::clamp(runSize(format) + delta, minimumFontSize, maximumFontSize);
        format.clearProperty(QTextFormat::FontPointSize);
        format.setProperty(QTextFormat::FontPixelSize, size);
    });
}

void ComposeEditorController::resetFontSize() {
    editRuns([&](QTextCharFormat& format) {
        format.clearProperty(QTextFormat::FontPointSize);
        // Every run in the selection goes back to the base font's size.
        format.setProperty(QTextFormat::FontPixelSize, baseSize());
    });
}

void ComposeEditorController::toggleFontTrait(FontTrait trait) {
    const auto has = [&](const QTextCharFormat& format) {
        if (trait == FontTrait::bold) {
            // A run with no weight of its own counts with the base font's weight.
            const int weight = format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight()
                                                                           : baseFont_.weight();
            return weight >= QFont::Bold;
        }
        return format.hasProperty(QTextFormat::FontItalic) ? format.fontItalic()
                                                           : baseFont_.italic();
    };
    // The trait is removed only when every run has it. A mixed selection, one bold run and one
    // plain, becomes bold throughout.
    const bool remove = everyRun(has);
    editRuns([&](QTextCharFormat& format) {
        if (trait == FontTrait::bold) {
            format.setFontWeight(remove ? QFont::Normal : QFont::Bold);
        } else {
            format.setFontItalic(!remove);
        }
    });
}

void ComposeEditorController::toggleUnderline() {
    const bool remove = everyRun([](const QTextCharFormat& f) { return f.fontUnderline(); });
    editRuns([&](QTextCharFormat& format) {
        if (remove) {
            // Removal clears the properties instead of setting them to false, so the run returns
            // to having no underline setting.
            format.clearProperty(QTextFormat::TextUnderlineStyle);
            format.clearProperty(QTextFormat::FontUnderline);
        } else {
            format.setFontUnderline(true);
        }
    });
}

void ComposeEditorController::toggleStrikethrough() {
    const bool remove = everyRun([](const QTextCharFormat& f) { return f.fontStrikeOut(); });
    editRuns([&](QTextCharFormat& format) {
        if (remove) {
            format.clearProperty(QTextFormat::FontStrikeOut);
        } else {
            format.setFontStrikeOut(true);
        }
    });
}

void ComposeEditorController::applyFont(const QFont& font) {
    editRuns(
        [&](QTextCharFormat& format) {
            format.setFontFamilies(QStringList{font.family()});
            format.setFontWeight(font.weight());
            format.setFontItalic(font.italic());
            // Pixel size first, else rounded points, as in baseSize.
            const int size = font.pixelSize() > 0
                                 ? font.pixelSize()
                                 : static_cast<int>(std::lround(font.pointSizeF()));
            // A font with neither size leaves each run's size as it is.
            if (size > 0) {
                format.clearProperty(QTextFormat::FontPointSize);
                format.setProperty(QTextFormat::FontPixelSize,
                                   std::clamp(size, minimumFontSize, maximumFontSize));
            }
        },
        false);
}

void ComposeEditorController::applyColor(const QColor& color) {
    editRuns([&](QTextCharFormat& format) { format.setForeground(color); }, false);
}

void ComposeEditorController::setAlignment(Qt::Alignment alignment) {
    if (!textView_) {
        return;
    }
    focusEditor();
    QTextDocument& document = *textView_->document();
    const QTextCursor selection = textView_->textCursor();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // The loop runs from the selection's first block through the block holding its end; with no
    // selection, only the cursor's block changes.
    const QTextBlock last = document.findBlock(selection.selectionEnd());
    for (QTextBlock block = document.findBlock(selection.selectionStart()); block.isValid();
         block = block.next()) {
        QTextCursor at(block);
        QTextBlockFormat format = block.blockFormat();
        format.setAlignment(alignment);
        at.setBlockFormat(format);
        if (block == last) {
            break;
        }
    }
    cursor.endEditBlock();
}

// Numbered markers are the bare number.
QString ComposeEditorController::listMarker(ListKind kind, int number) {
    return kind == ListKind::bulleted ? QStringLiteral("•") : QString::number(number);
}

QTextBlockFormat ComposeEditorController::listBlockFormat(const QTextBlockFormat& base, bool adding,
                                                          ListKind kind) {
    QTextBlockFormat format = base;
    if (adding) {
        // The property marks the block as a list item of this kind. The negative indent equal to
        // the left margin gives a hanging indent: the first line starts at the edge for the
        // marker, and wrapped lines line up at listTextTab.
        format.setProperty(listKindProperty, static_cast<int>(kind));
        format.setTabPositions({QTextOption::Tab(listMarkerTab, QTextOption::LeftTab),
                                QTextOption::Tab(listTextTab, QTextOption::LeftTab)});
        format.setLeftMargin(listTextTab);
        format.setTextIndent(-listTextTab);
    } else {
        // Removing also drops the tab stops and the indents.
        format.clearProperty(listKindProperty);
        format.clearProperty(QTextFormat::TabPositions);
        format.setLeftMargin(0);
        format.setTextIndent(0);
    }
    return format;
}

void ComposeEditorController::toggleList(ListKind kind) {
    if (!textView_) {
        return;
    }
    focusEditor();
    QTextDocument& document = *textView_->document();
    const QTextCursor selection = textView_->textCursor();
    const auto markerText = [&](int number) {
        // The marker is "\t" + bullet or number + "\t", for example "\t3\t".
        return QStringLiteral("\t") + listMarker(kind, number) + QStringLiteral("\t");
    };

    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    if (document.isEmpty()) {
        QTextCursor insert = selection;
        // An empty document gets its one block marked and a first marker typed with the typing
        // format; the cursor then sits after it.
        insert.setBlockFormat(listBlockFormat(insert.blockFormat(), true, kind));
        insert.insertText(markerText(1), textView_->currentCharFormat());
        cursor.endEditBlock();
        textView_->setTextCursor(insert);
        return;
    }
    const QTextBlock first = document.findBlock(selection.selectionStart());
    const QTextBlock last = document.findBlock(selection.selectionEnd());
    const QTextBlockFormat firstFormat = first.blockFormat();
    // The first block decides. If it is already a list of this kind, every block loses its marker.
    // Otherwise every block becomes this kind, replacing any old marker.
    const bool removing = firstFormat.hasProperty(listKindProperty) &&
                          firstFormat.intProperty(listKindProperty) == static_cast<int>(kind);
    // Walks from the last block to the first, so edits in a block never move the positions of
    // blocks still to be visited.
    for (int number = last.blockNumber(); number >= first.blockNumber(); --number) {
        const QTextBlock block = document.findBlockByNumber(number);
        const QTextBlockFormat style = block.blockFormat();
        QTextCursor at(block);
        const QString text = block.text();
        // An old marker is removed from the block's start through its second tab, so "\t2\tMilk"
        // becomes "Milk".
        if (style.hasProperty(listKindProperty) && text.startsWith(QLatin1Char('\t'))) {
            const qsizetype second = text.indexOf(QLatin1Char('\t'), 1);
            if (second > 0) {
                at.setPosition(block.position() + static_cast<int>(second) + 1,
                               QTextCursor::KeepAnchor);
                at.removeSelectedText();
            }
        }
        if (!removing) {
            at.setPosition(block.position());
            QTextCursor look(block);
            QTextCharFormat format = look.charFormat();
            // An empty block (length 1, only its separator) has no character of its own to copy a
            // format from, so the typing format is used.
            if (block.length() <= 1) {
                format = textView_->currentCharFormat();
            }
            // Numbering restarts at 1 on the first selected block: three blocks get 1, 2 and 3.
            at.insertText(markerText(number - first.blockNumber() + 1), format);
        }
        // The block format is built from the style read before the marker edits.
        at.setBlockFormat(listBlockFormat(style, !removing, kind));
    }
    cursor.endEditBlock();
}

} // namespace qp
