// The module tail: register initialization turned into start-up code or a
// REGINT of physical values, the bootstrap jump and MODEND with the start.
#include "common/omf/omf.h"
#include "locator/absmod.h"
#include "locator/locator.h"
#include "locator/outrec.h"

namespace vorne {

using zc::MsgArg;

namespace {

// Start-up code bytes and register weights of init_kind.
constexpr std::uint8_t kCli = 0xFA;
constexpr std::uint8_t kJmpFar = 0xEA;
constexpr std::uint8_t kCsPrefix = 0x2E;
constexpr std::uint8_t kMovSreg = 0x8E;
constexpr std::uint8_t kModrmSsMem = 0x16;
constexpr std::uint8_t kModrmDsMem = 0x1E;
constexpr std::uint8_t kMovSpImm = 0xBC;
constexpr std::uint32_t kEntryOffset = 6;      // the CLI after the three words
constexpr std::uint32_t kWeight[3] = {1, 3, 5};  // CS:IP, SS:SP, DS

// Location words of register values: segment-relative offset or base.
constexpr std::uint16_t kLocatOffset = 0xC400;
constexpr std::uint16_t kLocatBase = 0xC800;

// Bootstrap jump at the reset address FFFF:0.
constexpr std::uint16_t kBootFrame = 0xFFFF;

// MODEND module type bits.
constexpr std::uint8_t kModMain = 0x80;
constexpr std::uint8_t kModStart = 0x40;
constexpr std::uint8_t kModLogical = 0x01;

std::uint32_t kind_of(const OutState& O) {
    std::uint32_t k = 0;
    for (int r = 0; r < 3; ++r)
        if (O.reg_init_tbl[r].set) k += kWeight[r];
    return k;
}

void init_warnings(Locator& L) {
    if (L.set.initcode_addr == kNoInit) return;
    const OutState& O = L.out;
    if (!O.reg_init_tbl[kRegCsIp].set) L.msg.report(vm::kCsIpNotInit);
    if (!O.reg_init_tbl[kRegSsSp].set) L.msg.report(vm::kSsSpNotInit);
    if (!O.reg_init_tbl[kRegDs].set) L.msg.report(vm::kDsNotInit);
}

// Writes the start-up code at the INITCODE entry and patches the length of
// its SEGDEF.
void write_init_code(Locator& L) {
    OutState& O = L.out;
    const seg_desc& s = *L.seg_tbl[L.initcode_pos];
    const RegInit* t = O.reg_init_tbl;
    std::vector<std::uint8_t> code;
    push_word(code, t[kRegSsSp].set ? t[kRegSsSp].frame : 0);
    push_word(code, t[kRegDs].set ? t[kRegDs].frame : 0);
    push_word(code, 0);
    code.push_back(kCli);
    if (t[kRegSsSp].set) {
        code.insert(code.end(), {kCsPrefix, kMovSreg, kModrmSsMem});
        push_word(code, s.offset);
        code.push_back(kMovSpImm);
        push_word(code, t[kRegSsSp].offset);
    }
    if (t[kRegDs].set) {
        code.insert(code.end(), {kCsPrefix, kMovSreg, kModrmDsMem});
        push_word(code, s.offset + 2u);
    }
    if (t[kRegCsIp].set) {
        code.push_back(kJmpFar);
        push_word(code, t[kRegCsIp].offset);
        push_word(code, t[kRegCsIp].frame);
    }
    L.obj.patch_byte(O.initcode_len_pos, static_cast<std::uint8_t>(init_code_len(O.init_kind)), 0);
    O.init_code_written = true;
    begin_rec(L, omf::PEDATA);
    L.obj.put_word(static_cast<std::uint16_t>(s.frame));
    L.obj.put_byte(s.offset);
    L.obj.put_bytes(code.data(), code.size());
    L.obj.end_record();
}

void write_regint(Locator& L) {
    const RegInit* t = L.out.reg_init_tbl;
    begin_rec(L, omf::REGINT);
    for (unsigned r = kRegCsIp; r <= kRegEs; ++r) {
        if (!t[r].set) continue;
        L.obj.put_byte(static_cast<std::uint8_t>(r << 6));
        L.obj.put_byte(0);
        L.obj.put_byte(0);
        L.obj.put_word(static_cast<std::uint16_t>(t[r].frame));
        if (r <= kRegSsSp) L.obj.put_word(static_cast<std::uint16_t>(t[r].offset));
    }
    L.obj.end_record();
}

void write_bootstrap(Locator& L, std::uint32_t frame, std::uint32_t offset) {
    begin_rec(L, omf::PEDATA);
    L.obj.put_word(kBootFrame);
    L.obj.put_byte(0);
    L.obj.put_byte(kJmpFar);
    L.obj.put_word(static_cast<std::uint16_t>(offset));
    L.obj.put_word(static_cast<std::uint16_t>(frame));
    L.obj.end_record();
}

void write_phys_modend(Locator& L, std::uint8_t t, std::uint32_t frame, std::uint32_t offset) {
    begin_rec(L, omf::MODEND);
    L.obj.put_byte(static_cast<std::uint8_t>((t & kModMain) | kModStart));
    L.obj.put_word(static_cast<std::uint16_t>(frame));
    L.obj.put_word(static_cast<std::uint16_t>(offset));
    L.obj.end_record();
}

}  // namespace

std::uint32_t init_code_len(std::uint32_t init_kind) {
    switch (init_kind) {
    case 3: return 15;
    case 4: return 20;
    case 5: return 12;
    case 6: return 17;
    case 8: return 20;
    case 9: return 25;
    default: return 0;
    }
}

void rd_reg_val(Locator& L, unsigned r, RegValue& v) {
    std::uint32_t grp = L.in.readidx();
    std::uint32_t seg = L.in.readidx();
    if (grp > L.grp_count || seg > L.seg_count) mod_error(L, vm::kBadInputModule);
    if (grp != 0) {
        if (seg == 0) mod_error(L, vm::kBadInputModule);
        v.frame = L.grp_tbl[grp - 1]->frame;
    } else if (seg != 0) {
        v.frame = L.seg_tbl[seg - 1]->frame;
    } else {
        v.frame = L.in.readw();
    }
    v.offset = 0;
    if (r <= kRegSsSp) {
        std::uint32_t w = L.in.readw();
        if (grp != 0) v.offset = w + seg_addr(L, seg) - v.frame * 16;
        else if (seg != 0) v.offset = w + L.seg_tbl[seg - 1]->offset;
        else v.offset = w;
    }
}

void t_regint(Locator& L) {
    OutState& O = L.out;
    if (L.ovl_count != 0) w_ovldef(L);
    O.regint_seen = true;
    if (O.start_rec) {
        if (O.start_rec->pending()) L.msg.error(vm::kPublicNotFound, {MsgArg::nm(O.start_rec->name)});
        O.reg_init_tbl[kRegCsIp] = RegInit{true, O.start_rec->frame, O.start_rec->offset};
        O.cs_from_start = true;
    }
    while (L.in.rec_left > 1) {
        std::uint8_t b = L.in.readb();
        unsigned r = b >> 6;
        RegValue v;
        if (b & 1) fix_eval(L, r <= kRegSsSp ? kLocatOffset : kLocatBase, &v);
        else rd_reg_val(L, r, v);
        if (r == kRegCsIp && !O.start_rec) {
            ProgStart s;
            s.frame = v.frame;
            s.offset = v.offset;
            O.start_rec = s;
        }
        if (!(r == kRegCsIp && O.cs_from_start)) O.reg_init_tbl[r] = RegInit{true, v.frame, v.offset};
    }
    O.init_kind = kind_of(O);
    if (L.set.initcode_addr == kNoInit) {
        write_regint(L);
        return;
    }
    // Only CS:IP, or nothing the code would load: no code, the start goes
    // into MODEND.
    if (O.init_kind <= kWeight[kRegCsIp]) {
        init_warnings(L);
        return;
    }
    // Code without CS:IP ends with a jump to MODEND's start when it has
    // one: it is written when MODEND is read.
    if (!O.reg_init_tbl[kRegCsIp].set) {
        O.init_deferred = true;
        return;
    }
    init_warnings(L);
    write_init_code(L);
}

void t_modend(Locator& L) {
    OutState& O = L.out;
    if (O.start_rec && O.start_rec->pending()) L.msg.error(vm::kPublicNotFound, {MsgArg::nm(O.start_rec->name)});
    if (!O.regint_seen && L.ovl_count != 0) w_ovldef(L);
    std::uint8_t t = L.in.readb();
    if (t == kModLogical) t = 0;
    // A MODEND without a start holds nothing after its type byte.
    if (!(t & kModStart) && L.in.rec_left > 1) mod_error(L, vm::kBadInputModule);
    // One with a start holds at least its fix data (logical) or the frame
    // and offset words (physical).
    if ((t & kModStart) && L.in.rec_left < 1 + ((t & kModLogical) ? 1u : 4u)) mod_error(L, vm::kBadInputModule);
    if (!O.regint_seen && !O.start_rec && !(t & kModStart)) L.msg.report(vm::kNoStartAddress);

    // The start MODEND carries, logical or physical, when nothing gave one.
    bool from_modend = false;
    auto take_modend_start = [&]() {
        if (O.start_rec || !(t & kModStart)) return;
        ProgStart s;
        if (t & kModLogical) {
            RegValue v;
            fix_eval(L, kLocatOffset, &v);
            s.frame = v.frame;
            s.offset = v.offset;
        } else {
            s.frame = L.in.readw();
            s.offset = L.in.readw();
        }
        O.start_rec = s;
        from_modend = true;
    };

    if (O.init_deferred) {
        take_modend_start();
        if (O.start_rec) {
            O.reg_init_tbl[kRegCsIp] = RegInit{true, O.start_rec->frame, O.start_rec->offset};
            O.init_kind = kind_of(O);
        }
        init_warnings(L);
        write_init_code(L);
    }

    if (O.init_code_written) {
        const seg_desc& s = *L.seg_tbl[L.initcode_pos];
        std::uint32_t entry = s.offset + kEntryOffset;
        if (L.set.bootstrap_flag) write_bootstrap(L, s.frame, entry);
        write_phys_modend(L, t, s.frame, entry);
        L.in.skip_body();
        return;
    }

    take_modend_start();
    if (L.set.bootstrap_flag) {
        if (!O.start_rec) L.msg.report(vm::kBootstrapNoStart);
        else write_bootstrap(L, O.start_rec->frame, O.start_rec->offset);
    }
    // Any start known by now is the one the memory map shows.  A CS:IP
    // register value always comes with a start, so every branch below that
    // writes a physical start has one.
    if (O.start_rec) {
        O.start_frame = O.start_rec->frame;
        O.start_offset = O.start_rec->offset;
    }
    if ((!O.regint_seen && O.start_rec) || O.init_kind == kWeight[kRegCsIp] || from_modend) {
        write_phys_modend(L, t, O.start_rec->frame, O.start_rec->offset);
        L.in.skip_body();
        return;
    }
    begin_rec(L, omf::MODEND);
    L.obj.put_byte(t);
    copy_rest(L);
    L.obj.end_record();
}

}  // namespace vorne
