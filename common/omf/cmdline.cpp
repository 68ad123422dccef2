#include "common/omf/cmdline.h"

namespace zc {

CmdReader::CmdReader(Flavor f, zsys::Console& con, Messages& msg) : flavor_(f), con_(con), msg_(msg) {}

void CmdReader::cmd_prs(const std::vector<std::string>&) {}
bool CmdReader::gt_tkn() { return false; }
bool CmdReader::scan_tkn() { return false; }
std::size_t CmdReader::get_cmd() { return 0; }
void CmdReader::opencmd(std::string_view) {}
void CmdReader::save_ctl_text() {}
int CmdReader::find_keyword(std::string_view) const { return 0; }
int CmdReader::tkn_cmp(std::string_view, std::string_view, std::size_t) { return 0; }
int CmdReader::get_number(std::string_view, std::uint32_t& result) { result = 0; return 18; }
void CmdReader::stor_inp(std::string_view, bool) {}
void CmdReader::stor_out(std::string_view) {}
void CmdReader::set_out_names() {}
void CmdReader::equ_io() {}
bool CmdReader::test_create(const std::string&) { return true; }
bool CmdReader::same_target(const std::string&, const std::string&) { return false; }
void CmdReader::syntax_err(int n) { msg_.syntax_err(n, cmd_buf, scan_ptr); }
void CmdReader::parse() {}
void CmdReader::set_line(std::string) {}
bool CmdReader::is_token_char(unsigned char) const { return false; }
bool CmdReader::is_blank(unsigned char) const { return false; }
bool CmdReader::next_file_line(std::string&, bool&) { return false; }
std::string CmdReader::stem(const std::string& name) const { return name; }
void CmdReader::check_print_name() {}
void CmdReader::loc_io_error(std::string_view text) { msg_.error(1, {MsgArg::nm(text)}); }

std::string_view last_component(std::string_view name) {
    auto p = name.rfind('/');
    return p == std::string_view::npos ? name : name.substr(p + 1);
}
std::string upper_ascii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

}  // namespace zc
