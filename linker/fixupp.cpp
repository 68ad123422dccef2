// FIXUPP translation: THREAD and FIXUP subrecords in the global numbering,
// with piece bases added and resolved externals replaced by what defines
// them.  The same translation gives the logical start address of MODEND
// and the logical register values of REGINT as stored fixup bodies.
#include "linker/combine.h"
#include "linker/linker.h"
#include "linker/pass2.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

// Global external index of an unresolved external.
std::uint16_t ext_global_index(Linker& L, const ext_node& e) {
    // An index already noted in the entry is used directly; otherwise the external is looked up by
    // name, where 0 means not found and ends the link.
    if (e.gext != 0) return e.gext;
    std::uint16_t g = find_ext(L, e.name, e.local);
    if (g == 0) rec_err(L, lm::kBadObject);
    return g;
}

// Appends an index field to a stored body.
void img_index(fix_image& img, std::uint16_t v) {
    img.len += omf::encode_index(v, &img.bytes[img.len]);
}

// Fix-data byte of an explicit frame and target (with displacement).
std::uint8_t fix_data(unsigned frame, unsigned target) { return static_cast<std::uint8_t>((frame << 4) | target); }

void img_word(fix_image& img, std::uint16_t v) {
    img.bytes[img.len++] = static_cast<std::uint8_t>(v);
    img.bytes[img.len++] = static_cast<std::uint8_t>(v >> 8);
}

// Target method and datum for a resolved (or unresolved) external.
void target_from(fix_state& s, const ext_res& r) {
    // A public in a group still gives a segment target, because r.datum holds the segment in that
    // case too; the group matters only for the frame.
    switch (r.kind) {
    case kExtUnresolved: s.target_method = omf::kTargetExt; break;
    case kExtAbs: s.target_method = omf::kTargetAbs; break;
    default: s.target_method = omf::kTargetSeg; break;  // the public's segment; its offset is segment-relative
    }
    s.target_datum = r.datum;
}

}  // namespace

// Resolves external `ext` (counted from 1) of the current module to the segment, group or absolute
// frame of its public, or to its global external index while unresolved. With a segment frame the
// group of the public is ignored, so the caller gets kExtSeg even for a grouped public.
ext_res gt_g_ext(Linker& L, std::uint16_t ext, std::uint8_t frame_method) {
    module_rec* m = L.cur_module;
    if (!m || ext == 0 || ext > m->exts.size()) rec_err(L, lm::kBadObject);
    const ext_node& e = m->exts[ext - 1];
    ext_res r;
    if (e.resolved && e.pub) {
        const pub_entry& p = *e.pub;
        if (!p.base) rec_err(L, lm::kBadObject);
        const pub_base& b = *p.base;
        r.offset = static_cast<std::uint16_t>(p.offset);
        // Neither group nor segment marks an absolute public, whose datum is a frame number and
        // not an index.
        if (b.grp == 0 && b.seg == 0) {
            r.kind = kExtAbs;
            r.datum = b.frame;
        } else if (frame_method == omf::kFrameSeg || b.grp == 0) {
            r.kind = kExtSeg;
            r.datum = b.seg;
        } else {
            r.kind = kExtGrp;
            r.datum = b.seg;
            r.group = b.grp;
        }
    } else {
        r.kind = kExtUnresolved;
        r.datum = ext_global_index(L, e);
    }
    return r;
}

void o_fixupp(Linker& L) {
    begin_rec(L, omf::FIXUPP);
    // The last byte of the record is the checksum, so subrecords are read only while more than
    // that byte is left.
    while (L.in.rec_left > 1) {
        std::uint8_t b = L.in.readb();
        if (b & omf::kFixupBit) {
            // A FIXUP refers to the last data record of its module body;
            // without one it would land on the data of the body before.
            if (!L.p2.data_seen) rec_err(L, lm::kBadObject);
            std::uint8_t lo = L.in.readb();
            // The two locat bytes go out unchanged; m_fixup then reads the rest of the subrecord
            // and writes its translated form behind them.
            L.out.put_byte(b);
            L.out.put_byte(lo);
            m_fixup(L, static_cast<std::uint16_t>((b << 8) | lo), nullptr);
        } else {
            o_thread(L, b);
        }
    }
    L.in.chksum();
    L.out.end_record();
}

// Keeps each thread in two forms: method and datum as read, which later FIXUPs translate afresh,
// and the global form, which goes to the output and into stored bodies. Slots 0 to 3 hold target
// threads, 4 to 7 frame threads.
void o_thread(Linker& L, std::uint8_t t) {
    bool frame = t & omf::kThreadFrameBit;
    fix_thread& slot = L.p2.fix_thread_tab[(frame ? 4 : 0) + (t & 3)];
    // A target thread has only a two-bit method; the bit above it is cleared so that it cannot be
    // taken for part of the method. Whether a displacement follows is told by the FIXUP that uses
    // the thread.
    if (!frame) t &= static_cast<std::uint8_t>(~0x10);
    std::uint8_t method = (t >> 2) & 7;
    std::uint16_t datum = 0;
    // The methods left out here, such as the frame of the location or of the target, carry no
    // datum, and reading one would swallow the next subrecord.
    if (method == omf::kFrameAbs) datum = L.in.readw();
    else if (method < omf::kFrameLocation || method == omf::kFrameInvalid) datum = L.in.readidx();

    std::uint8_t gm = method;
    std::uint16_t gd = datum;
    switch (method) {
    case omf::kFrameSeg: gd = p2_seg(L, datum); break;
    case omf::kFrameGrp: gd = p2_grp(L, datum); break;
    case omf::kFrameExt: {
        // A frame thread takes the public's group when it has one; a
        // target thread its segment (the FIXUPs resolve external targets
        // again, so this copy only has to be valid).
        ext_res r = gt_g_ext(L, datum, frame ? omf::kFrameExt : omf::kFrameSeg);
        // The kind is used directly as a method number, so the kExt values must agree with the
        // frame and target methods.
        gm = r.kind;
        gd = r.kind == kExtGrp ? r.group : r.datum;
        break;
    }
    default: break;
    }
    slot.defined = true;
    slot.method = method;
    slot.datum = datum;
    slot.gmethod = gm;
    slot.gdatum = gd;

    // Only the method bits are replaced; thread number and frame bit stay. Frame thread 1 on an
    // external, 0x49, becomes 0x45 when the public stands in a group.
    L.out.put_byte(static_cast<std::uint8_t>((t & ~0x1C) | (gm << 2)));
    if (gm == omf::kFrameAbs) L.out.put_word(gd);
    else if (gm < omf::kFrameAbs || gm == omf::kFrameInvalid) L.out.put_index(gd);
}

// Translates one FIXUP whose locat is already read. The input is consumed strictly in the order
// fix data, frame datum, target datum, displacement, so both data are read before either is
// translated. The result goes to the output record, or to `image` when that is not null.
void m_fixup(Linker& L, std::uint16_t locat, fix_image* image) {
    auto& tab = L.p2.fix_thread_tab;
    std::uint8_t fd = L.in.readb();
    fix_state s;
    s.locat = locat;

    // Frame as read.
    std::uint8_t fm;
    std::uint16_t fdat = 0;
    s.f = fd & omf::kFixDataF;
    if (s.f) {
        s.frame_thread = (fd >> 4) & 3;
        const fix_thread& th = tab[4 + s.frame_thread];
        if (!th.defined) rec_err(L, lm::kBadObject);
        fm = th.method;
        // The datum as read is taken, not the global one, because the translation below expects
        // the numbering of the input module.
        fdat = th.datum;
    } else {
        fm = (fd >> 4) & 7;
        if (fm == omf::kFrameAbs) fdat = L.in.readw();
        else if (fm < omf::kFrameAbs) fdat = L.in.readidx();
    }

    // Target as read.
    bool p_in = fd & omf::kFixDataP;
    std::uint8_t tm;
    std::uint16_t tdat;
    s.t = fd & omf::kFixDataT;
    if (s.t) {
        s.target_thread = fd & 3;
        const fix_thread& th = tab[s.target_thread];
        if (!th.defined) rec_err(L, lm::kBadObject);
        // A thread stores methods 0 to 3 and the P bit of the FIXUP selects the variant without
        // displacement: an external thread, method 2, becomes 6.
        tm = static_cast<std::uint8_t>(th.method + (p_in ? omf::kTargetNoDisp : 0));
        tdat = th.datum;
    } else {
        tm = static_cast<std::uint8_t>((p_in ? omf::kTargetNoDisp : 0) + (fd & 3));
        tdat = ((tm & 3) == omf::kTargetAbs) ? L.in.readw() : L.in.readidx();
    }
    if (fm == omf::kFrameInvalid) rec_err(L, lm::kBadObject);

    // Frame in the global numbering.
    bool frame_ext = fm == omf::kFrameExt;
    ext_res rf;
    s.frame_method = fm;
    s.frame_datum = fdat;
    switch (fm) {
    case omf::kFrameSeg: s.frame_datum = p2_seg(L, fdat); break;
    case omf::kFrameGrp: s.frame_datum = p2_grp(L, fdat); break;
    case omf::kFrameExt:
        rf = gt_g_ext(L, fdat, omf::kFrameExt);
        // The resolved frame is written explicitly, even when it came from a thread.
        s.f = false;
        switch (rf.kind) {
        case kExtSeg: s.frame_method = omf::kFrameSeg; s.frame_datum = rf.datum; break;
        case kExtGrp: s.frame_method = omf::kFrameGrp; s.frame_datum = rf.group; break;
        case kExtAbs: s.frame_method = omf::kFrameAbs; s.frame_datum = rf.datum; break;
        default: s.frame_method = omf::kFrameExt; s.frame_datum = rf.datum; break;
        }
        break;
    default: break;
    }

    // Target in the global numbering, with the displacement.
    std::uint16_t piece = 0;
    switch (tm) {
    case omf::kTargetSeg:
        s.target_method = omf::kTargetSeg;
        s.target_datum = p2_seg(L, tdat, &piece);
        // The module's part of a combined segment starts at `piece`, so a displacement of 0x20 in
        // a piece at 0x100 becomes 0x120. The sum wraps at 16 bits.
        s.disp = static_cast<std::uint16_t>(L.in.readw() + piece);
        break;
    case omf::kTargetSeg + omf::kTargetNoDisp:
        s.target_method = omf::kTargetSeg;
        s.target_datum = p2_seg(L, tdat, &piece);
        // Without a displacement in the input the target is the start of the piece, which still
        // has to be expressed as one in the output.
        s.disp = piece;
        break;
    case omf::kTargetGrp:
        s.target_method = omf::kTargetGrp;
        s.target_datum = p2_grp(L, tdat);
        s.disp = L.in.readw();
        break;
    case omf::kTargetGrp + omf::kTargetNoDisp:
        s.target_method = omf::kTargetGrp;
        s.target_datum = p2_grp(L, tdat);
        s.disp = 0;
        break;
    case omf::kTargetAbs:
        s.target_method = omf::kTargetAbs;
        s.target_datum = tdat;
        s.disp = L.in.readw();
        break;
    case omf::kTargetAbs + omf::kTargetNoDisp:
        s.target_method = omf::kTargetAbs;
        s.target_datum = tdat;
        s.disp = 0;
        break;
    default: {  // an external, with or without a displacement
        std::uint16_t in_disp = tm == omf::kTargetExt ? L.in.readw() : 0;
        // The translated frame is passed, so that a segment frame gets the segment of the public
        // and not its group.
        ext_res r = gt_g_ext(L, tdat, s.frame_method);
        // The thread cannot carry the offset of the public, so the target is written out and the
        // offset is added to the displacement.
        s.t = false;
        target_from(s, r);
        s.disp = static_cast<std::uint16_t>(in_disp + r.offset);
        switch (s.frame_method) {
        // A public in group 1 and segment 3 gives frame group 1 with target segment 3. While the
        // external is unresolved the method stays as it is, but a frame thread is still written
        // out.
        case omf::kFrameTarget:
            // The frame of the target: what its public stands in.
            switch (r.kind) {
            case kExtGrp: s.frame_method = omf::kFrameGrp; s.frame_datum = r.group; s.f = false; break;
            case kExtSeg: s.frame_method = omf::kFrameSeg; s.frame_datum = r.datum; s.f = false; break;
            case kExtAbs: s.frame_method = omf::kFrameAbs; s.frame_datum = r.datum; s.f = false; break;
            default: s.f = false; break;
            }
            break;
        case omf::kFrameNone:
            if (tm == omf::kTargetExt && r.kind == kExtGrp) L.msg.report(lm::kImproperFixup, file_module(L));
            break;
        default:
            break;
        }
        if (frame_ext && tdat != fdat) {
            // Frame and target name different externals: the target is
            // written as what it resolves to; a pair the locator cannot
            // evaluate as the input meant draws a warning.
            bool frame_resolved = rf.kind != kExtUnresolved;
            bool improper;
            // Beside an unresolved frame, a target in a segment or group draws the warning, an
            // absolute or unresolved one does not. Beside a resolved frame, a resolved target must
            // match it in kind, group and datum.
            if (!frame_resolved) improper = r.kind == kExtSeg || r.kind == kExtGrp;
            else improper = r.kind != kExtUnresolved && !(r.kind == rf.kind && r.group == rf.group && r.datum == rf.datum);
            if (improper) L.msg.report(lm::kImproperFixup, file_module(L));
        }
        break;
    }
    }

    // The P bit is set anew from the location type in bits 10 to 12 of locat, not copied from the
    // input: a base location is written without displacement, every other type with one, even if
    // it is 0.
    s.p = ((locat >> 10) & 7) == omf::kLocBase;
    L.cur_module->has_fixup = true;
    out_fixupp(L, s, image);
}

// Writes the fix data and the fields after it in one of two forms. The output record may refer to
// threads, since o_thread has written them there; a stored body stands alone and has each thread
// replaced by its global method and datum.
void out_fixupp(Linker& L, const fix_state& s, fix_image* image) {
    if (!image) {
        std::uint8_t fd = 0;
        fd |= s.f ? static_cast<std::uint8_t>(omf::kFixDataF | (s.frame_thread << 4))
                  : static_cast<std::uint8_t>(s.frame_method << 4);
        fd |= s.t ? static_cast<std::uint8_t>(omf::kFixDataT | s.target_thread) : s.target_method;
        if (s.p) fd |= omf::kFixDataP;
        L.out.put_byte(fd);
        // Methods above kFrameAbs have no datum; a thread reference has none either, as its datum
        // went out with the THREAD.
        if (!s.f && s.frame_method <= omf::kFrameAbs) {
            if (s.frame_method == omf::kFrameAbs) L.out.put_word(s.frame_datum);
            else L.out.put_index(s.frame_datum);
        }
        if (!s.t) {
            if (s.target_method == omf::kTargetAbs) L.out.put_word(s.target_datum);
            else L.out.put_index(s.target_datum);
        }
        if (!s.p) L.out.put_word(s.disp);
        return;
    }
    // Stored body: threads are written out.
    std::uint8_t fm = s.frame_method;
    std::uint16_t fdat = s.frame_datum;
    std::uint8_t tm = s.target_method;
    std::uint16_t tdat = s.target_datum;
    const auto& tab = L.p2.fix_thread_tab;
    if (s.f) {
        const fix_thread& th = tab[4 + s.frame_thread];
        if (!th.defined) rec_err(L, lm::kBadObject);
        fm = th.gmethod;
        fdat = th.gdatum;
    }
    if (s.t) {
        const fix_thread& th = tab[s.target_thread];
        if (!th.defined) rec_err(L, lm::kBadObject);
        tm = th.gmethod & 3;
        tdat = th.gdatum;
    }
    fix_image img;
    img.bytes[img.len++] = static_cast<std::uint8_t>((fm << 4) | (s.p ? omf::kFixDataP : 0) | tm);
    if (fm <= omf::kFrameAbs) {
        if (fm == omf::kFrameAbs) img_word(img, fdat);
        else img_index(img, fdat);
    }
    if (tm == omf::kTargetAbs) img_word(img, tdat);
    else img_index(img, tdat);
    if (!s.p) img_word(img, s.disp);
    *image = img;
}

// Turns a base (group index, segment index, a frame word only if both are 0, then an offset if
// has_offset) into a stored fixup body. Bytes missing at the end of `v` are read as 0. Group 1,
// segment 3 and offset 0x10 give the bytes 10 01 03 10 00 in hex.
fix_image base_to_fixup(const std::uint8_t* v, std::size_t len, bool has_offset) {
    std::size_t pos = 0;
    auto idx = [&]() -> std::uint16_t {
        if (pos >= len) return 0;
        std::uint8_t b = v[pos++];
        if (!omf::index_is_long(b)) return b;
        // A long index takes a second byte; the first one alone tells which form it is.
        return omf::index_value(b, pos < len ? v[pos++] : 0);
    };
    auto word = [&]() -> std::uint16_t {
        std::uint16_t lo = pos < len ? v[pos++] : 0;
        std::uint16_t hi = pos < len ? v[pos++] : 0;
        return static_cast<std::uint16_t>(lo | (hi << 8));
    };
    std::uint16_t g = idx();
    std::uint16_t s = idx();
    std::uint16_t frame = (g == 0 && s == 0) ? word() : 0;
    std::uint16_t off = has_offset ? word() : 0;
    fix_image img;
    if (g != 0) {
        // Frame of the group; target the segment (or the group itself).
        img.bytes[img.len++] = fix_data(omf::kFrameGrp, s ? omf::kTargetSeg : omf::kTargetGrp);
        img_index(img, g);
        img_index(img, s ? s : g);
    } else if (s != 0) {
        img.bytes[img.len++] = fix_data(omf::kFrameSeg, omf::kTargetSeg);
        img_index(img, s);
        img_index(img, s);
    } else {
        // An absolute base has no index to refer to, so the same frame number serves as frame and
        // as target.
        img.bytes[img.len++] = fix_data(omf::kFrameAbs, omf::kTargetAbs);
        img_word(img, frame);
        img_word(img, frame);
    }
    // The offset is written even when the input had none, because the fix data above leave the P
    // bit clear and so promise a displacement.
    img_word(img, off);
    return img;
}

}  // namespace zollink
