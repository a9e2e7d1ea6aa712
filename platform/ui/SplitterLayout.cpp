/*
 * Styles splitters and keeps their pane sizes in an INI-style layout file, under a section named
 * after the enclosing form and the splitter. Loading checks every size and the pane count before
 * it touches the splitter, and both loading and storing turn any std::exception into false.
 */
#include "platform/ui/SplitterLayout.h"

#include "platform/rtl/IniFile.h"
#include "platform/rtl/NumFormat.h"

#include <QList>
#include <QSplitter>

namespace platform {

namespace {

// Upper limit for a stored pane size; a larger value rejects the whole entry.
constexpr int MaxPaneSize = 20000;

} // namespace

void PrepareSplitter(QSplitter& splitter)
{
    splitter.setChildrenCollapsible(false);
    splitter.setHandleWidth(7);
    splitter.setOpaqueResize(true);
    splitter.setStyleSheet(QStringLiteral(
        "QSplitter::handle { background: palette(mid); border: 1px solid palette(dark); }"
        "QSplitter::handle:hover { background: palette(highlight); }"));
}

std::string SplitterSection(const QSplitter& splitter)
{
    const QWidget* form = splitter.parentWidget();
    // Walks up to the first window, or to a widget whose class name without namespace starts with
    // "TFr"; a splitter "Split1" in a form named "MainForm" gets "MainForm_Split1", and one
    // without a named form gets just "Split1".
    while (form != nullptr && !form->isWindow()
        && !QString::fromLatin1(form->metaObject()->className()).section(QStringLiteral("::"), -1).startsWith(
            QStringLiteral("TFr")))
        form = form->parentWidget();
    const std::string name = splitter.objectName().toStdString();
    if (form == nullptr || form->objectName().isEmpty())
        return name;
    return form->objectName().toStdString() + "_" + name;
}

bool LoadSplitterSizes(QSplitter& splitter, const std::string& fileName)
{
    return LoadSplitterSizes(splitter, fileName, SplitterSection(splitter), "Sizes");
}

bool LoadSplitterSizes(QSplitter& splitter, const std::string& fileName, const std::string& section, const std::string& key)
{
    try {
        const TMemIniFile file(fileName);
        const QString text = QString::fromStdString(file.ReadString(section, key, ""));
        QList<int> sizes;
        // A missing key reads as "", which splits into one empty part that fails toInt, so there
        // is nothing to load.
        for (const QString& part : text.split(QLatin1Char(','))) {
            bool ok = false;
            const int size = part.trimmed().toInt(&ok);
            if (!ok || size < 0 || size > MaxPaneSize)
                return false;
            sizes.append(size);
        }
        // A count that differs from the panes the splitter has now leaves the splitter as it was.
        if (sizes.size() != splitter.count())
            return false;
        splitter.setSizes(sizes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool StoreSplitterSizes(const QSplitter& splitter, const std::string& fileName)
{
    return StoreSplitterSizes(splitter, fileName, SplitterSection(splitter), "Sizes");
}

bool StoreSplitterSizes(
    const QSplitter& splitter, const std::string& fileName, const std::string& section, const std::string& key)
{
    std::string text;
    for (int size : splitter.sizes()) {
        if (!text.empty())
            text += ",";
        text += IntToStr(size);
    }
    try {
        // The file is opened with its present contents and written back by UpdateFile, so only
        // this key changes.
        TMemIniFile file(fileName);
        file.WriteString(section, key, text);
        file.UpdateFile();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace platform
