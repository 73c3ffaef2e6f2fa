// Kept apart: <asm/termbits.h> clashes with <termios.h>.
#include "LineSetup.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

int wmxSetupLine(int fd, int baud, int* actual)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    // Raw input: no break, parity or CR/LF handling and no XON/XOFF, so every byte of a binary
    // frame arrives unchanged.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                           IXANY | INPCK | IGNPAR);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Clearing both baud fields and setting BOTHER for output and input makes the driver take
    // c_ospeed and c_ispeed as plain rates.
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = speed_t(baud);
    t.c_ospeed = speed_t(baud);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &t) != 0)
        return errno;
    // The driver may round the rate, so it is read back.
    struct termios2 back {};
    if (ioctl(fd, TCGETS2, &back) != 0)
        return errno;
    if (actual)
        *actual = int(back.c_ospeed);
    return 0;
}
