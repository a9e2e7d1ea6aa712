#pragma once
// Pictures of every screen and dialog, for the developers' screenshot script
// (tools/screenshots.sh): with the environment variable PRV_SCREENSHOTS naming a folder, the
// program opens each command of the main window in turn once it is shown, saves a picture of
// the whole screen as <folder>/<nn>_<command>.png, closes what the command opened, and ends.
#include <string>

namespace prv {

class TFoMain;
class TFoHardware;

// Starts the round once the event loop runs. `hardware` (may be null) is shown as the device
// form at the end.
void StarteBildschirmfotos(TFoMain& main, TFoHardware* hardware, const std::string& folder);

} // namespace prv
