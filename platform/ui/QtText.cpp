/*
 * Splits the text into words at blanks (and, in rich text, at tags), passing tags and blanks
 * through unchanged. Each word is measured as it will show; one wider than the limit is rebuilt
 * with a zero-width space between its grapheme clusters, and character entities are kept whole.
 */
#include "platform/ui/QtText.h"

#include <QFontMetrics>
#include <QTextBoundaryFinder>
#include <QTextDocumentFragment>

namespace platform {

namespace {

// Zero-width space: invisible, but a line may break at it.
constexpr QChar BreakChance(0x200B);

// The length of the character entity at `at` ("&amp;", "&#228;"), 0 where there is none.
qsizetype EntityLength(const QString& text, qsizetype at)
{
    if (text[at] != QLatin1Char('&'))
        return 0;
    // Looks at most 10 characters past the '&'; "&amp;" at 0 finds ';' at 4 and gives 5, while
    // "&;" gives 0.
    for (qsizetype i = at + 1; i < text.size() && i - at <= 10; ++i) {
        if (text[i] == QLatin1Char(';'))
            return i > at + 1 ? i - at + 1 : 0;
        if (!text[i].isLetterOrNumber() && text[i] != QLatin1Char('#'))
            return 0;
    }
    return 0;
}

} // namespace

QString BreakLongWords(const QString& text, const QFontMetrics& metrics, int width, bool richText)
{
    QString result;
    result.reserve(text.size());
    QString word;
    const auto flush = [&] {
        if (word.isEmpty())
            return;
        // Rich text is measured by its shown text, so "&amp;" counts as one "&".
        const QString shown = richText ? QTextDocumentFragment::fromHtml(word).toPlainText() : word;
        if (metrics.horizontalAdvance(shown) <= width) {
            result += word;
            word.clear();
            return;
        }
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
        for (qsizetype i = 0; i < word.size();) {
            qsizetype next = richText ? i + EntityLength(word, i) : i;
            if (next == i) {
                characters.setPosition(i);
                next = characters.toNextBoundary();
                // A finder that makes no progress takes the rest of the word, so the loop always
                // ends.
                if (next <= i)
                    next = word.size();
            }
            if (i > 0)
                result += BreakChance;
            result += QStringView(word).mid(i, next - i);
            i = next;
        }
        word.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (richText && c == QLatin1Char('<')) {
            flush();
            const qsizetype end = text.indexOf(QLatin1Char('>'), i);
            // A '<' without a closing '>' passes the rest of the text through as a tag.
            const qsizetype next = end < 0 ? text.size() : end + 1;
            result += QStringView(text).mid(i, next - i);
            i = next;
        } else if (c.isSpace()) {
            flush();
            result += c;
            ++i;
        } else {
            word += c;
            ++i;
        }
    }
    flush();
    return result;
}

} // namespace platform
