// The linker's print file: heading, page head and link map, written once at
// the transition between the passes.
#include "linker/printmap.h"

#include "linker/combine.h"
#include "linker/header.h"
#include "linker/linker.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

constexpr std::string_view kBanner = "ZOL 8086/8087/8088/80186 OBJECT CODE LINKER, V6.0";
constexpr int kStampCol = 81;
constexpr int kNameCols[3] = {23, 40, 57};
constexpr std::size_t kPiece = 16;  // name characters per map line

void empty_lines(Linker& L, int n) {
    for (int i = 0; i < n; ++i) L.prn.prn_line();
}

}  // namespace

void prt_heading(Linker& L) {
    zc::PrintLine& P = L.prn;
    P.prn_line();
    P.prn_str(1, kBanner);
    P.prn_str(kStampCol, L.stamp.text);
    P.prn_line();
    P.prn_line();
    P.prn_str(1, "INPUT FILES:");
    if (L.cmd.input_list.empty()) P.prn_line();
    for (const zc::InputEntry& in : L.cmd.input_list) {
        P.prn_str(14, in.name);
        P.prn_line();
    }
    P.prn_str(1, "OUTPUT FILE:");
    P.prn_str(14, L.cmd.out_name.value_or(std::string()));
    P.prn_line();
    P.prn_str(1, "CONTROLS SPECIFIED IN INVOCATION COMMAND:");
    P.prn_line();
    for (const std::string& t : L.cmd.ctl_text_list) {
        P.prn_str(3, t);
        P.prn_line();
    }
}

void prt_page_head(Linker& L) {
    std::string head = "\f";
    head += kBanner;
    L.prn.prn_str(1, head);
    L.prn.prn_str(kStampCol, L.stamp.text);
    L.prn.prn_line();
}

void prt_seg_table(Linker& L) {
    zc::PrintLine& P = L.prn;
    empty_lines(L, 3);
    P.prn_str(1, "LOGICAL SEGMENTS INCLUDED :");
    P.prn_line();
    P.prn_str(1, "LENGTH ADDRESS ALIGN");
    P.prn_str(kNameCols[0], "SEGMENT");
    P.prn_str(kNameCols[1], "CLASS");
    P.prn_str(kNameCols[2], "OVERLAY");
    P.prn_line();
    // Alignment 7 is not defined by the object format; it shows as "?".
    static constexpr std::string_view kAlign = "ABWGPAG?";
    for (const glb_seg& g : L.comb.glb_seg_tab) {
        const seg_entry& f = *g.first;
        unsigned a = omf::acbp_align(f.acbp);
        if (omf::acbp_big(f.acbp))
            P.prn_hex32(1, 0x10000, 5);
        else
            P.prn_hex(2, g.length & 0xFFFF, 4);
        if (a == omf::kAlignAbs || a == omf::kAlignAbsNoNames) {
            std::uint32_t frame = f.frame_data[0] | (f.frame_data[1] << 8);
            P.prn_hex32(8, frame * 16 + f.frame_data[2], 5);
        } else {
            P.prn_str(8, "------");
        }
        P.prn_chr(18, kAlign[a]);
        if (omf::acbp_page_resident(f.acbp)) P.prn_chr(19, 'R');
        // The names; the start-up code segment's name ends the line.
        const std::uint16_t idx[3] = {f.seg_name, f.cls_name, f.ovl_name};
        std::string_view names[3];
        int count = 0;
        for (int k = 0; k < 3; ++k) {
            ++count;
            if (idx[k] == 0) {
                P.prn_str(kNameCols[k], "(UNNAME)");
                continue;
            }
            if (L.hdr.init_made && idx[k] == L.hdr.init_name) {
                P.prn_str(kNameCols[k], "??INITCODE");
                break;
            }
            names[k] = glb_name_text(L, idx[k]);
            P.prn_str(kNameCols[k], names[k].substr(0, kPiece));
        }
        P.prn_line();
        // Continuation lines for names longer than 16 characters.
        for (std::size_t from = kPiece; from < 2 * kPiece + 1; from += kPiece) {
            bool any = false;
            for (int k = 0; k < count; ++k) {
                if (names[k].size() <= from) continue;
                any = true;
                P.prn_chr(kNameCols[k] - 1, '-');
                std::string_view rest = names[k].substr(from);
                P.prn_str(kNameCols[k], from == kPiece ? rest.substr(0, kPiece) : rest);
            }
            if (!any) break;
            P.prn_line();
        }
    }
}

void prt_file_mod(Linker& L, int col, std::string_view file, std::string_view module) {
    std::string t(file);
    t += '(';
    t += module;
    t += ')';
    L.prn.prn_str(col, t);
    L.prn.prn_line();
}

void prt_modules(Linker& L) {
    empty_lines(L, 3);
    L.prn.prn_str(1, "INPUT MODULES INCLUDES :");
    L.prn.prn_line();
    for (const module_rec& m : L.modules) {
        if (m.file.empty()) continue;
        prt_file_mod(L, 1, m.file, m.name.value_or(""));
    }
}

void prt_unres_ext(Linker& L, bool& title_done) {
    zc::PrintLine& P = L.prn;
    const module_rec& m = *L.cur_module;
    if (!title_done) {
        P.prn_line();
        P.prn_str(1, "UNRESOLVED EXTERNAL NAMES");
        P.prn_line();
        title_done = true;
    }
    auto shown = [](const ext_node& e) {
        std::string n = e.name;
        if (e.local && !n.empty()) n[0] = static_cast<char>(n[0] | 0x80);
        return n;
    };
    for (const ext_node& e : m.exts) {
        if (e.resolved || e.in_root) continue;
        std::string n = shown(e);
        int len = static_cast<int>(n.size());
        P.prn_str(3, n);
        P.prn_str(len + 4, "IN");
        prt_file_mod(L, len + 7, m.file, m.name.value_or(""));
    }
    for (const ext_node& e : m.exts) {
        if (!e.in_root) continue;
        std::string n = shown(e);
        int len = static_cast<int>(n.size());
        P.prn_str(3, n);
        P.prn_str(len + 4, "(DEFINED IN ROOT_FILE,");
        std::string root = L.set.assumeroot_flag ? L.set.root_file : std::string();
        root += ')';
        P.prn_str(len + 28, root);
        P.prn_line();
    }
}

void prt_link_map(Linker& L) {
    zc::PrintLine& P = L.prn;
    empty_lines(L, 3);
    P.prn_str(1, "LINK MAP OF MODULE");
    P.prn_str(20, module_name(L));
    P.prn_line();
    prt_seg_table(L);
    prt_modules(L);
    bool title = false;
    module_rec* keep = L.cur_module;
    // The modules that still wait, as up_ext found them.
    const std::vector<char>& waiting = L.comb.waiting;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (!waiting[i]) continue;
        L.cur_module = &L.modules[i];
        prt_unres_ext(L, title);
    }
    L.cur_module = keep;
}

void prt_print_file(Linker& L) {
    prt_heading(L);
    prt_page_head(L);
    if (L.set.map_flag) prt_link_map(L);
}

}  // namespace zollink
