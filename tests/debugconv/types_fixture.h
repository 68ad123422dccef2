// Test fixture of the CodeView conversion: runs modules through the
// conversion state directly and builds the records the tests expect.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/sysio.h"
#include "debugconv/convert.h"
#include "support/cv_builder.h"
#include "support/omf_builder.h"

namespace cvconv {

using delvor::Bytes;

// A framed record of the given type and body (length and checksum computed).
inline Bytes rec(std::uint8_t type, std::initializer_list<int> body) {
    return omftest::Rec(type).raw(body).bytes();
}
// A TYPDEF with the empty name and EN byte before `leaves`.
inline Bytes typdef(std::initializer_list<int> leaves) {
    omftest::Rec r(0x8E);
    r.b(0).b(0).raw(leaves);
    return r.bytes();
}
inline const Bytes kNull = {0x8E, 0x04, 0x00, 0x00, 0x00, 0x80, 0xEE};

inline std::string hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (auto x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

// Every record's length field and checksum are right.
inline bool well_formed(const Bytes& r) {
    if (r.size() < 4) return false;
    if (static_cast<std::size_t>(r[1] | (r[2] << 8)) != r.size() - 3) return false;
    unsigned sum = 0;
    for (auto x : r) sum += x;
    return (sum & 0xFF) == 0;
}

// A table row: a readable name and what it adds to a module's bytes.
template <class Built>
struct NamedBuild {
    const char* name;
    std::function<void(Built&)> build;
};
template <class Built>
void PrintTo(const NamedBuild<Built>& c, std::ostream* os) { *os << c.name; }
using TypesCase = NamedBuild<cvtest::Types>;
using SymbolsCase = NamedBuild<cvtest::Symbols>;
// The test name of a table row.
struct RowName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& i) const { return i.param.name; }
};

// Runs one run's worth of modules through the conversion state.
struct Conv {
    delvor::CvState cv;
    zsys::CaptureConsole con;
    delvor::CvControls ctl;
    unsigned omf_ix = 1;

    delvor::CvResult run(const Bytes* types, const Bytes* symbols = nullptr) {
        delvor::CvResult r = delvor::convert_module(
            cv, con, ctl, types ? types->data() : nullptr, types ? types->size() : 0,
            symbols ? symbols->data() : nullptr, symbols ? symbols->size() : 0, omf_ix, 0x1234);
        for (const Bytes& t : r.typdef_ptr) EXPECT_TRUE(well_formed(t)) << hex(t);
        for (const Bytes& t : r.debug_ptr) EXPECT_TRUE(well_formed(t)) << hex(t);
        return r;
    }
    delvor::CvResult run(const cvtest::Types& t) { return run(&t.data); }
    delvor::CvResult run(const cvtest::Types& t, const cvtest::Symbols& s) { return run(&t.data, &s.data); }
    delvor::CvResult run_symbols(const cvtest::Symbols& s) { return run(nullptr, &s.data); }
    // The OMF index the map gives a CodeView index of the last module.
    unsigned map(unsigned cv_index) const { return cv.typ_array.at(cv_index - 512); }
};

}  // namespace cvconv
