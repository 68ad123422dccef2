#include "common/omf/conout.h"

namespace zc {

std::string con_format(std::string_view fmt, const std::vector<ConArg>&) { return std::string(fmt); }
void con_printf(zsys::Console& con, std::string_view fmt, const std::vector<ConArg>& args) {
    con.write(con_format(fmt, args));
}
std::string con_prt_int(std::int16_t v, int) { return std::to_string(v); }
std::string con_prt_long(std::int32_t v, int) { return std::to_string(v); }
std::string con_prt_char(std::int8_t v, int) { return std::to_string(v); }

}  // namespace zc
