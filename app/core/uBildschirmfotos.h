#pragma once
// Pictures of every screen and dialog, for the developers' screenshot script
// (tools/screenshots.sh): with the environment variable PRV_SCREENSHOTS naming a folder, the
// program walks an operator's round once it is shown (every command of the main window, a new
// order fired on the bench, its evaluations, the dialogs each screen opens), saves a picture of
// the whole screen after each step as <folder>/<nn>_<step>.png, and ends.
#include <string>

namespace prv {

class TFoMain;
class TFoHardware;

// Starts the round once the event loop runs. `hardware` (may be null) is shown as the device
// form near the end.
void StarteBildschirmfotos(TFoMain& main, TFoHardware* hardware, const std::string& folder);

} // namespace prv
