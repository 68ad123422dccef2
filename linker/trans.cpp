// Second-pass translators of the module header, data, comment, public,
// end-of-block and module-end records.
#include "linker/linker.h"
#include "linker/pass2.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

// The module name cut to its base name: path and extension removed.
std::string base_name(const std::string& n) {
    std::size_t end = n.rfind('.');
    if (end == std::string::npos) end = n.size();
    std::size_t begin = 0;
    for (std::size_t i = end; i > 0; --i) {
        char c = n[i - 1];
        if (c == '\\' || c == ':') {
            begin = i;
            break;
        }
    }
    return n.substr(begin, end - begin);
}

}  // namespace

void o_theadr(P2& C) {
    std::string name = C.in.readname();
    C.in.chksum();
    begin_rec(C, omf::THEADR);
    C.out.put_name(C.L.set.srcheader_flag ? name : base_name(name));
    C.out.end_record();
}

void o_ldata(P2& C, std::uint8_t type) {
    std::uint16_t piece = 0;
    std::uint16_t seg = p2_seg(C, C.in.readidx(), &piece);
    std::uint16_t offset = static_cast<std::uint16_t>(C.in.readw() + piece);
    begin_rec(C, type);
    C.out.put_index(seg);
    C.out.put_word(offset);
    copy_rest(C);
}

void o_rdata(P2& C, std::uint8_t type) {
    begin_rec(C, type);
    std::uint16_t piece = m_base(C, true);
    C.out.put_word(static_cast<std::uint16_t>(C.in.readw() + piece));
    copy_rest(C);
}

void o_phdata(P2& C, std::uint8_t type) {
    // The frame word and the offset byte must be there (error 23 when the
    // record ends first), or the copy would be no PEDATA / PIDATA at all.
    const std::uint16_t frame = C.in.readw();
    const std::uint8_t offset = C.in.readb();
    begin_rec(C, type);
    C.out.put_word(frame);
    C.out.put_byte(offset);
    copy_rest(C);
}

void o_blkend(P2& C) {
    begin_rec(C, omf::BLKEND);
    copy_rest(C);
}

void o_coment(P2& C) {
    std::uint8_t kind = C.in.readb();
    if (!C.L.set.obj_comments && !(kind & 0x80)) {
        C.in.skip_rec();
        return;
    }
    begin_rec(C, omf::COMENT);
    C.out.put_byte(kind);
    copy_rest(C);
}

void o_pubtyp(P2& C) {
    if (!C.L.set.obj_comments) {
        C.in.skip_rec();
        return;
    }
    std::uint16_t g = C.in.readidx();
    std::uint16_t s = C.in.readidx();
    if (g == 0 && s == 0) C.in.readw();
    while (C.in.rec_left > 1) {
        std::string name = C.in.readname();
        C.in.readw();
        std::uint16_t type = C.in.readidx();
        if (C.p2.typdef_count == 0 && type >= 512) {
            begin_rec(C, omf::COMENT);
            C.out.put_byte(omf::kPubTypeComentType);
            C.out.put_byte(omf::kPubTypeComentClass);
            C.out.put_name(name);
            C.out.put_word(type);
            C.out.end_record();
        }
    }
    C.in.chksum();
}

void o_endrec(P2& C) {
    std::uint8_t kind = C.in.readb();
    C.in.chksum();
    if (kind & 1) {
        begin_rec(C, omf::ENDREC);
        C.out.put_byte(1);
        C.out.end_record();
    }
}

void o_modend(P2& C) {
    auto& p2 = C.p2;
    if (C.cur_module->ovl) {
        begin_rec(C, omf::ENDREC);
        C.out.put_byte(0);
        C.out.end_record();
    }
    std::uint8_t type = C.in.readb();
    p2.modend_type |= type;
    if (type & 0x40) {
        if (!C.in_order()) {   // the last start address met is the link's
            C.in.skip_rec();
            return;
        }
        if (type & 1) {
            fix_image img;
            m_fixup(C, 0xE400, &img);
            p2.start_image = img;
            p2.start_l = 1;
        } else {
            std::uint16_t frame = C.in.readw();
            std::uint16_t offset = C.in.readw();
            fix_image img;
            img.len = 4;
            img.bytes[0] = static_cast<std::uint8_t>(frame);
            img.bytes[1] = static_cast<std::uint8_t>(frame >> 8);
            img.bytes[2] = static_cast<std::uint8_t>(offset);
            img.bytes[3] = static_cast<std::uint8_t>(offset >> 8);
            p2.start_image = img;
            p2.start_l = 0;
        }
    }
    C.in.chksum();
}

}  // namespace zollink
