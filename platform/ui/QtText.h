#pragma once
// Texts between the station (UTF-8 std::string) and Qt (QString).
#include <QString>
#include <string>
#include <string_view>

class QFontMetrics;

namespace platform {

inline QString ToQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToStdString(const QString& text)
{
    return text.toStdString();
}

// The text with a break chance (a zero-width space) between the characters of each word wider
// than `width` in these metrics, so that a word-wrapped label breaks such a word (a long path)
// at its edge instead of cutting it; narrower words are left as they are. In rich text the tags
// and character entities stay whole and a word ends at a tag.
QString BreakLongWords(const QString& text, const QFontMetrics& metrics, int width, bool richText);

} // namespace platform
