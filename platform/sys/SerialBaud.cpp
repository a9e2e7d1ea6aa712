/*
 * Reads and sets a terminal's bit rate as a plain number through the kernel's termios2 requests.
 */
#include "platform/sys/SerialBaud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform {

bool SetSerialDeviceBaudRate(int fd, std::int32_t baudRate)
{
    termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) < 0)
        return false;
    // Drops the fixed speed codes of output and input and marks both as free, so c_ispeed and
    // c_ospeed count.
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = static_cast<speed_t>(baudRate);
    settings.c_ospeed = static_cast<speed_t>(baudRate);
    return ioctl(fd, TCSETS2, &settings) == 0;
}

std::int32_t SerialDeviceBaudRate(int fd)
{
    termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) < 0)
        return -1;
    return static_cast<std::int32_t>(settings.c_ospeed);
}

} // namespace platform
