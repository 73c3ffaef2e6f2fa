/*
 * Opens a pseudo-terminal pair with the slave in raw mode, and closes both ends on destruction.
 * path stays empty when openpty fails.
 */
#pragma once
// A real pseudo-terminal for serial tests: the master plays the device, the slave is the port.
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace wmx::test {

struct PtyPair {
    int master = -1, slave = -1;
    std::string path;
    PtyPair()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            termios t{};
            tcgetattr(slave, &t);
            // Raw mode passes every byte unchanged, with no echo or newline translation.
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
            path = name;
        }
    }
    ~PtyPair()
    {
        closeMaster();
        if (slave >= 0)
            ::close(slave);
    }
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        // Reset to -1 so that the destructor does not close the master a second time.
        master = -1;
    }
    bool writeAll(const void* data, std::size_t n) const
    {
        auto* p = static_cast<const char*>(data);
        // Loops because write may take fewer bytes than asked; an error or a zero count returns
        // false.
        while (n) {
            const ssize_t w = ::write(master, p, n);
            if (w <= 0)
                return false;
            p += w;
            n -= std::size_t(w);
        }
        return true;
    }
};

}  // namespace wmx::test
