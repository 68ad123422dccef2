// Pieces shared by the second pass's translators: the copy of a record's
// rest, the base field, and the segment look-ups of the current module.
#include "linker/pass2.h"

#include "linker/linker.h"

namespace zollink {

namespace {

constexpr std::size_t kCopyChunk = 4096;

}  // namespace

void P2::rec_err(int n) {
    if (worker) throw Redo{};
    zollink::rec_err(L, n);
    throw zsys::ExitRun{2};   // not reached: the error ends the run
}

void P2::report(int n) {
    if (in_order()) L.msg.report(n);
}

void P2::report_here(int n) {
    if (in_order()) L.msg.report(n, file_module(L));
}

std::uint16_t typ_loc_glbl(P2& C, std::uint16_t index) {
    if (index == 0 || !C.L.set.obj_type) return 1;
    module_rec* m = C.cur_module;
    if (m == nullptr || index > m->types.size()) C.rec_err(lm::kBadObject);
    return m->types[index - 1].gtype;
}

seg_entry& p2_piece(P2& C, std::uint16_t local) {
    module_rec* m = C.cur_module;
    if (!m || local == 0 || local > m->segs.size()) C.rec_err(lm::kBadObject);
    return m->segs[local - 1];
}

std::uint16_t p2_seg(P2& C, std::uint16_t local, std::uint16_t* piece_base) {
    seg_entry& s = p2_piece(C, local);
    if (piece_base) *piece_base = static_cast<std::uint16_t>(s.piece_base);
    return s.gseg;
}

std::uint16_t p2_grp(P2& C, std::uint16_t local) {
    module_rec* m = C.cur_module;
    if (!m || local == 0 || local > m->grps.size()) C.rec_err(lm::kBadObject);
    return m->grps[local - 1].ggrp;
}

void begin_rec(P2& C, std::uint8_t type) {
    C.out.put_byte(type);
    C.out.put_word(0);
}

void begin_rec(Linker& L, std::uint8_t type) {
    L.out.put_byte(type);
    L.out.put_word(0);
}

void copy_rest(P2& C) {
    auto& buf = C.p2.copy_buf;
    if (buf.size() < kCopyChunk) buf.resize(kCopyChunk);
    while (C.in.rec_left > 1) {
        std::size_t n = std::min<std::size_t>(C.in.rec_left - 1, kCopyChunk);
        C.in.readn(buf.data(), n);
        C.out.put_bytes(buf.data(), n);
    }
    C.in.chksum();
    C.out.end_record();
}

std::uint16_t m_base(P2& C, bool write) {
    std::uint16_t g = C.in.readidx();
    std::uint16_t s = C.in.readidx();
    std::uint16_t base = 0;
    if (g != 0) {
        if (s == 0) C.rec_err(lm::kBadObject);
        std::uint16_t gg = p2_grp(C, g);
        std::uint16_t gs = p2_seg(C, s, &base);
        if (write) {
            C.out.put_index(gg);
            C.out.put_index(gs);
        }
    } else if (s != 0) {
        std::uint16_t gs = p2_seg(C, s, &base);
        if (write) {
            C.out.put_index(0);
            C.out.put_index(gs);
        }
    } else {
        std::uint16_t frame = C.in.readw();
        if (write) {
            C.out.put_index(0);
            C.out.put_index(0);
            C.out.put_word(frame);
        }
    }
    return base;
}

}  // namespace zollink
