// CodeView conversion: the per-module entry and the type conversion.
#include "debugconv/convert.h"

#include "debugconv/delvor.h"

namespace delvor {

void init_cv86(Delvor& d) { d.cv = CvState{}; }

CvResult convert_module(CvState& cv, zsys::Console& con, const CvControls& ctl,
                        const std::uint8_t* types, std::size_t types_len,
                        const std::uint8_t* symbols, std::size_t symbols_len, unsigned& omf_ix,
                        std::uint16_t code_base) {
    (void)cv; (void)con; (void)ctl; (void)types; (void)types_len; (void)symbols;
    (void)symbols_len; (void)code_base;
    CvResult r;
    // Stub: one null TYPDEF per module.
    r.typdef_ptr.push_back(Bytes{0x8E, 0x04, 0x00, 0x00, 0x00, 0x80, 0xEE});
    ++omf_ix;
    return r;
}

CvResult convert_cv86(Delvor& d, const std::uint8_t* types, std::size_t types_len,
                      const std::uint8_t* symbols, std::size_t symbols_len, unsigned& omf_ix,
                      std::uint16_t code_base) {
    (void)d;
    CvState& cv = d.cv;
    zsys::Console* con = cv.con;
    CvControls ctl;
    if (!con) return CvResult{};
    return convert_module(cv, *con, ctl, types, types_len, symbols, symbols_len, omf_ix, code_base);
}

std::uint16_t cv2omf(Delvor& d, unsigned cv_index) {
    (void)cv_index;
    return d.cv.null_index;
}

}  // namespace delvor
