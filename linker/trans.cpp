// Second-pass translators of the module header, data, comment, public,
// end-of-block and module-end records.
#include "linker/linker.h"
#include "linker/pass2.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

// The module name cut to its base name: path and extension removed.
std::string base_name(const std::string& n) {
    // Cutting starts at the last dot: "C:\SRC\MAIN.ASM" gives end = 11 and begin = 7, so "MAIN". A
    // name without a dot keeps its full length.
    std::size_t end = n.rfind('.');
    if (end == std::string::npos) end = n.size();
    std::size_t begin = 0;
    // Runs backward so that the last separator before the extension wins; i is then the index just
    // past it. With no separator, begin stays 0.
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

void o_theadr(Linker& L) {
    std::string name = L.in.readname();
    L.in.chksum();
    begin_rec(L, omf::THEADR);
    L.out.put_name(L.set.srcheader_flag ? name : base_name(name));
    L.out.end_record();
}

void o_ldata(Linker& L, std::uint8_t type) {
    std::uint16_t piece = 0;
    std::uint16_t seg = p2_seg(L, L.in.readidx(), &piece);
    // The data moves by the segment's offset within its combined segment, which p2_seg leaves in
    // piece; the sum is kept to 16 bits.
    std::uint16_t offset = static_cast<std::uint16_t>(L.in.readw() + piece);
    begin_rec(L, type);
    L.out.put_index(seg);
    L.out.put_word(offset);
    copy_rest(L);
}

void o_rdata(Linker& L, std::uint8_t type) {
    begin_rec(L, type);
    // The base comes before the offset word in the record, so m_base must run before readw.
    std::uint16_t piece = m_base(L, true);
    L.out.put_word(static_cast<std::uint16_t>(L.in.readw() + piece));
    copy_rest(L);
}

void o_phdata(Linker& L, std::uint8_t type) {
    // The frame word and the offset byte must be there (error 23 when the
    // record ends first), or the copy would be no PEDATA / PIDATA at all.
    const std::uint16_t frame = L.in.readw();
    const std::uint8_t offset = L.in.readb();
    begin_rec(L, type);
    L.out.put_word(frame);
    L.out.put_byte(offset);
    copy_rest(L);
}

void o_blkend(Linker& L) {
    begin_rec(L, omf::BLKEND);
    copy_rest(L);
}

void o_coment(Linker& L) {
    std::uint8_t kind = L.in.readb();
    // A comment with bit 80h set in its type byte passes even when comments are switched off: 80h
    // is copied, 00h is dropped.
    if (!L.set.obj_comments && !(kind & 0x80)) {
        L.in.skip_rec();
        return;
    }
    begin_rec(L, omf::COMENT);
    L.out.put_byte(kind);
    copy_rest(L);
}

void o_pubtyp(Linker& L) {
    if (!L.set.obj_comments) {
        L.in.skip_rec();
        return;
    }
    std::uint16_t g = L.in.readidx();
    std::uint16_t s = L.in.readidx();
    // A frame word follows only when both indexes are 0; left unread, it would be taken for the
    // start of the first name.
    if (g == 0 && s == 0) L.in.readw();
    // The last byte is the checksum, so one byte left means no more entries.
    while (L.in.rec_left > 1) {
        std::string name = L.in.readname();
        L.in.readw();
        std::uint16_t type = L.in.readidx();
        // Each qualifying name gets a COMENT record of its own; the other entries are read and
        // leave no output.
        if (L.p2.typdef_count == 0 && type >= 512) {
            begin_rec(L, omf::COMENT);
            L.out.put_byte(omf::kPubTypeComentType);
            L.out.put_byte(omf::kPubTypeComentClass);
            L.out.put_name(name);
            L.out.put_word(type);
            L.out.end_record();
        }
    }
    L.in.chksum();
}

void o_endrec(Linker& L) {
    std::uint8_t kind = L.in.readb();
    L.in.chksum();
    // With bit 0 clear nothing is written here.
    if (kind & 1) {
        begin_rec(L, omf::ENDREC);
        L.out.put_byte(1);
        L.out.end_record();
    }
}

void o_modend(Linker& L) {
    auto& p2 = L.p2;
    if (L.cur_module->ovl) {
        begin_rec(L, omf::ENDREC);
        L.out.put_byte(0);
        L.out.end_record();
    }
    std::uint8_t type = L.in.readb();
    // Bits gather over the modules and are not cleared here: 80h followed by C1h leaves C1h.
    p2.modend_type |= type;
    if (type & 0x40) {
        if (type & 1) {
            fix_image img;
            m_fixup(L, 0xE400, &img);
            // A later module with a start address replaces the one kept so far.
            p2.start_image = img;
            p2.start_l = 1;
        } else {
            std::uint16_t frame = L.in.readw();
            std::uint16_t offset = L.in.readw();
            fix_image img;
            img.len = 4;
            // Both words are stored low byte first, frame before offset: frame 1234h gives 34h,
            // 12h.
            img.bytes[0] = static_cast<std::uint8_t>(frame);
            img.bytes[1] = static_cast<std::uint8_t>(frame >> 8);
            img.bytes[2] = static_cast<std::uint8_t>(offset);
            img.bytes[3] = static_cast<std::uint8_t>(offset >> 8);
            p2.start_image = img;
            p2.start_l = 0;
        }
    }
    L.in.chksum();
}

}  // namespace zollink
