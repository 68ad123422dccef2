// The linker's print file: heading, page head and link map.
#pragma once

#include <string_view>

#include "linker/records.h"

namespace zollink {

struct Linker;

struct PrintState {
    bool unres_title = false;  // the unresolved-externals title was printed
};

void prt_print_file(Linker& L);
void prt_heading(Linker& L);
void prt_page_head(Linker& L);
void prt_link_map(Linker& L);
void prt_seg_table(Linker& L);
void prt_modules(Linker& L);
void prt_file_mod(Linker& L, int col, std::string_view file, std::string_view module);
void prt_unres_ext(Linker& L, bool& title_done);

}  // namespace zollink
