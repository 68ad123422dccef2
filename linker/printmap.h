// The linker's print file: heading, page head and link map.
#pragma once

#include <string_view>

#include "linker/records.h"

namespace zollink {

struct Linker;

struct PrintState {
};

// Writes the heading, the page head and (under MAP) the link map into the
// open print file.
void prt_print_file(Linker& L);
void prt_heading(Linker& L);
void prt_page_head(Linker& L);
void prt_link_map(Linker& L);
void prt_seg_table(Linker& L);
void prt_modules(Linker& L);
// file "(" module ")" from column col, then the line ends.
void prt_file_mod(Linker& L, int col, std::string_view file, std::string_view module);
// The unresolved externals of L.cur_module; the section title first when
// title_done is still false.
void prt_unres_ext(Linker& L, bool& title_done);

}  // namespace zollink
