#pragma once
// How line settings become terminal settings; apart from SerialLine.h so that only the code
// that needs the terminal interface sees it.
#include "platform/sys/SerialLine.h"

#include <termios.h>

namespace platform {

// Changes `t` to the settings: raw bytes both ways, reads that return what is there, the
// frame, flow control and characters. Returns false when the rate is none of the terminal
// interface's fixed rates and must be set with SetSerialDeviceBaudRate after `t` is applied.
bool FillSerialTermios(termios& t, const TSerialLineSettings& s);

} // namespace platform
