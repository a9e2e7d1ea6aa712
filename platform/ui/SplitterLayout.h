#pragma once
// Splitters of the station's screens: a handle the operator can see and grab, panes that never
// collapse to nothing, and the pane sizes kept in the same layout file as the grid layouts
// (key "Sizes" of the splitter's section: the sizes in pixels, comma-separated).
#include <string>
#include <string_view>

class QSplitter;

namespace platform {

// A visible, grabbable handle; panes cannot be collapsed.
void PrepareSplitter(QSplitter& splitter);
// The section of a splitter: <form>_<splitter>, from the object names of the window or frame
// (a class named TFr...) holding it and of the splitter.
std::string SplitterSection(const QSplitter& splitter);
// Sizes from the file; false (the splitter unchanged) when the file cannot be read or holds no
// usable sizes for it.
bool LoadSplitterSizes(QSplitter& splitter, const std::string& fileName);
// Writes the sizes, keeping every other section; false when the file cannot be written.
bool StoreSplitterSizes(const QSplitter& splitter, const std::string& fileName);
// The same under a section and key of the caller's choice.
bool LoadSplitterSizes(QSplitter& splitter, const std::string& fileName, const std::string& section, const std::string& key);
bool StoreSplitterSizes(
    const QSplitter& splitter, const std::string& fileName, const std::string& section, const std::string& key);

} // namespace platform
