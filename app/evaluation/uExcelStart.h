#pragma once
// Starting the spreadsheet program on exported files: the program with an argument list (never
// through a shell), so that file names with blanks, quotes or ";" reach it unchanged.
#include <string>
#include <vector>

namespace prv {

// Starts `programm` in the folder `ordner` with "/e" followed by the files, each one argument,
// and leaves it running. False, with the reason in `fehler`, when it cannot be started: the
// program named by its file name alone, so that the reason stays short enough for the message
// window together with the hint where the program is set.
bool StarteTabellenprogramm(const std::string& programm, const std::string& ordner,
                            const std::vector<std::string>& dateien, std::string& fehler);

} // namespace prv
