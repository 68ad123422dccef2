// The time stamp of print files, from the clock (SOURCE_DATE_EPOCH honoured).
#include "common/omf/timestamp.h"

namespace zc {

namespace {

// Puts the low `width` decimal digits of v (taken modulo 10^width) at p,
// leading zeros included.
void put_digits(char* p, int v, int width) {
    int mod = 1;
    for (int i = 0; i < width; ++i) mod *= 10;
    v = ((v % mod) + mod) % mod;
    for (int i = width - 1; i >= 0; --i) {
        p[i] = digit_char(v % 10);
        v /= 10;
    }
}

}  // namespace

void TimeStamp::read_clock() {
    clock = zsys::clock_now();
    build_time_stamp();
}

void TimeStamp::build_time_stamp() {
    char t[] = "TIME:  hh:mm:ss mm-dd-yyyy";
    put_digits(t + 7, clock.hour, 2);
    put_digits(t + 10, clock.minute, 2);
    put_digits(t + 13, clock.second, 2);
    put_digits(t + 16, clock.month, 2);
    put_digits(t + 19, clock.day, 2);
    put_digits(t + 22, clock.year, 4);
    text.assign(t, sizeof t - 1);
}

char digit_char(int d) {
    static const char kDigits[] = "01234567890";
    return d >= 0 && d < 11 ? kDigits[d] : '0';
}

}  // namespace zc
