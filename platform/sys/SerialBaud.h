#pragma once
// The bit rate of a terminal device as any number of bits per second. Kept apart from the
// rest of the serial line code because the kernel's interface for free rates cannot share a
// translation unit with <termios.h>.
#include <cstdint>

namespace platform {

// Sets input and output rate; false with errno set when the device refuses.
bool SetSerialDeviceBaudRate(int fd, std::int32_t baudRate);
// The output rate the device is set to; -1 with errno set when it cannot be read.
std::int32_t SerialDeviceBaudRate(int fd);

} // namespace platform
