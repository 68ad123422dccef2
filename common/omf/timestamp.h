// Print-file time stamp "TIME:  hh:mm:ss mm-dd-yyyy", taken once at start.
#pragma once

#include <string>

#include "common/sysio.h"

namespace zc {

struct TimeStamp {
    zsys::LocalTime clock;
    std::string text;      // 26 characters
    void read_clock();     // zsys::clock_now(), then build_time_stamp()
    void build_time_stamp();
};

char digit_char(int d);

}  // namespace zc
