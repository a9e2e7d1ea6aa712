#pragma once
// Timers of the library that tick on the user-interface thread through the Qt event loop.
#include "lib/vxlib_Logging.h"

namespace vxlib {

// A factory for the debug log's flush timer: each timer is a QTimer living in the thread of the
// application object, so its ticks run on the user-interface thread, also inside the loops
// that waits run through ProcessMessages. Install it with SetLogFlushTimerFactory after the
// QApplication exists.
TLogFlushTimerFactory QtLogFlushTimerFactory();

} // namespace vxlib
