#include "common/omf/timestamp.h"

#include <cstdio>

namespace zc {

void TimeStamp::read_clock() {
    clock = zsys::clock_now();
    build_time_stamp();
}
void TimeStamp::build_time_stamp() {
    char b[40];
    std::snprintf(b, sizeof b, "TIME:  %02d:%02d:%02d %02d-%02d-%04d", clock.hour % 100, clock.minute % 100,
                  clock.second % 100, clock.month % 100, clock.day % 100, clock.year % 10000);
    text = b;
}
char digit_char(int d) { return "01234567890"[d]; }

}  // namespace zc
