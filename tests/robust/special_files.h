// Test support of the special-input tests: a watchdog against a blocked
// open or an endless read, and the folder of special files they open.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace robust {

// Seconds after which a blocked open or an endless read kills the test.
inline constexpr unsigned kWatchdog = 20;

// Arms a watchdog for the scope: a hang ends the test program with SIGALRM
// instead of holding the suite.
struct Watchdog {
    Watchdog() { ::alarm(kWatchdog); }
    ~Watchdog() { ::alarm(0); }
};

// Makes, in `dir`, for every extension: fifo.<ext> (a FIFO without a
// writer), dir.<ext> (a folder) and zero.<ext> (a link to /dev/zero).
inline void make_special_files(const std::string& dir, const std::vector<std::string>& exts) {
    std::error_code ec;
    for (const std::string& e : exts) {
        ::mkfifo((dir + "/fifo." + e).c_str(), 0600);
        std::filesystem::create_directory(dir + "/dir." + e, ec);
        std::filesystem::create_symlink("/dev/zero", dir + "/zero." + e, ec);
    }
}

}  // namespace robust
