// Pieces shared by the second pass's translators: the copy of a record's
// rest, the base field, and the segment look-ups of the current module.
#include "linker/pass2.h"

#include "linker/linker.h"

namespace zollink {

namespace {

constexpr std::size_t kCopyChunk = 4096;

}  // namespace

std::uint16_t typ_loc_glbl(Linker& L, std::uint16_t index) {
    if (index == 0 || !L.set.obj_type) return 1;
    module_rec* m = L.cur_module;
    if (m == nullptr || index > m->types.size()) rec_err(L, lm::kBadObject);
    return m->types[index - 1].gtype;
}

seg_entry& p2_piece(Linker& L, std::uint16_t local) {
    module_rec* m = L.cur_module;
    if (!m || local == 0 || local > m->segs.size()) rec_err(L, lm::kBadObject);
    return m->segs[local - 1];
}

std::uint16_t p2_seg(Linker& L, std::uint16_t local, std::uint16_t* piece_base) {
    seg_entry& s = p2_piece(L, local);
    if (piece_base) *piece_base = static_cast<std::uint16_t>(s.piece_base);
    return s.gseg;
}

std::uint16_t p2_grp(Linker& L, std::uint16_t local) {
    module_rec* m = L.cur_module;
    if (!m || local == 0 || local > m->grps.size()) rec_err(L, lm::kBadObject);
    return m->grps[local - 1].ggrp;
}

void begin_rec(Linker& L, std::uint8_t type) {
    L.out.put_byte(type);
    L.out.put_word(0);
}

void copy_rest(Linker& L) {
    auto& buf = L.p2.copy_buf;
    if (buf.size() < kCopyChunk) buf.resize(kCopyChunk);
    while (L.in.rec_left > 1) {
        std::size_t n = std::min<std::size_t>(L.in.rec_left - 1, kCopyChunk);
        L.in.readn(buf.data(), n);
        L.out.put_bytes(buf.data(), n);
    }
    L.in.chksum();
    L.out.end_record();
}

std::uint16_t m_base(Linker& L, bool write) {
    std::uint16_t g = L.in.readidx();
    std::uint16_t s = L.in.readidx();
    std::uint16_t base = 0;
    if (g != 0) {
        if (s == 0) rec_err(L, lm::kBadObject);
        std::uint16_t gg = p2_grp(L, g);
        std::uint16_t gs = p2_seg(L, s, &base);
        if (write) {
            L.out.put_index(gg);
            L.out.put_index(gs);
        }
    } else if (s != 0) {
        std::uint16_t gs = p2_seg(L, s, &base);
        if (write) {
            L.out.put_index(0);
            L.out.put_index(gs);
        }
    } else {
        std::uint16_t frame = L.in.readw();
        if (write) {
            L.out.put_index(0);
            L.out.put_index(0);
            L.out.put_word(frame);
        }
    }
    return base;
}

}  // namespace zollink
