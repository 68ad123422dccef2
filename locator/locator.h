// The state of one locate run: settings, the tables of the first pass, the
// memory map and the output stage's state, all in one `Locator` object.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/omf/cmdline.h"
#include "common/omf/messages.h"
#include "common/omf/printline.h"
#include "common/omf/recread.h"
#include "common/omf/recwrite.h"
#include "common/omf/timestamp.h"
#include "common/sysio.h"
#include "locator/absmod.h"
#include "locator/memmap.h"
#include "locator/pool.h"
#include "locator/printfile.h"

namespace vorne {

// The locator's message numbers by name (common/omf/messages.h).
namespace vm = zc::vm;

// ---------------------------------------------------------------- settings

// `initcode_addr` values besides a fixed 20-bit address.
inline constexpr std::uint32_t kInitAuto = 0x100000;    // placed automatically
inline constexpr std::uint32_t kNoInit = 0xFFFFFFFFu;   // no start-up code

// Lowest address that class and default placement use.
inline constexpr std::uint32_t kLowPlace = 0x200;

// A segment, class and overlay name as written in a control; an empty name
// was not given (any class, any overlay).
struct SegTriple {
    std::string seg, cls, ovl;
};

// ADDRESSES(SEGMENTS(...)) item.
struct SegAddrItem {
    std::uint32_t addr = 0;
    SegTriple names;
};

// ADDRESSES(CLASSES(...)) and ADDRESSES(GROUPS(...)) item.
struct NameAddrItem {
    std::uint32_t addr = 0;
    std::string name;
};

// SEGSIZE item: op '+' add, '-' subtract, 'N' set.
struct SegSizeItem {
    std::uint32_t change = 0;
    char op = 'N';
    SegTriple names;
};

// ORDER(CLASSES(...)) item: a class and the segments listed with it.
struct OrderClass {
    std::string cls;
    std::vector<std::string> segs;
};

// One sub-list of ORDER: SEGMENTS (triples) or CLASSES (class items).
struct OrderSub {
    bool is_classes = false;
    std::vector<SegTriple> segs;
    std::vector<OrderClass> classes;
};

// START(public) or START(frame, offset).
struct StartRec {
    std::string name;       // empty: frame and offset
    std::uint32_t frame = 0;
    std::uint32_t offset = 0;
};

// Every setting of the control language with its default.  Set while the
// command is read, only read afterwards (except `initcode_addr`, which
// automatic placement overwrites with the address it chose).  The print
// file's name is the command reader's (`L.cmd.print_name`).
struct Settings {
    bool bootstrap_flag = false;
    std::uint32_t obj_comments = 1, prt_comments = 1;
    std::uint32_t obj_lines = 1, prt_lines = 1;
    std::uint32_t map_flag = 1;
    std::uint32_t obj_symbols = 1, prt_symbols = 1;
    std::uint32_t obj_publics = 1, prt_publics = 1;
    std::uint32_t symbol_columns = 2;
    std::uint32_t initcode_addr = kInitAuto;
    std::optional<std::string> out_mod_name;   // NAME, at most 40 characters
    bool case_flag = true;                     // names compared exactly
    // NOWARNINGS: every warning suppressed, or those of `nowarn_tab`.
    bool nowarn_all = false;
    std::vector<std::uint32_t> nowarn_tab;
    std::unordered_set<std::uint32_t> nowarn_set;   // the numbers of nowarn_tab
    std::optional<StartRec> start_rec;
    std::vector<SegAddrItem> segaddr_list;      // in the order written
    std::vector<NameAddrItem> clsaddr_list;
    std::vector<NameAddrItem> grpaddr_list;
    std::vector<OrderSub> order_list;
    // (start, end) pairs, sorted by start once the command is read.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reserve_list;
    bool reserve_given = false;
    // In the order written; applied from the last item to the first.
    std::vector<SegSizeItem> segsize_list;
};

// ---------------------------------------------------------------- first pass records

// One segment: a SEGDEF, or the BOOTSTRAP or INITCODE entry.
struct seg_desc {
    // Placement marks (`flags`), named in the scope of the record since
    // the output stage's address routines are called seg_addr and grp_addr.
    enum Mark : std::uint8_t {
        seg_fixed = 0x02,      // address fixed by the input or by a fixed INITCODE
        seg_addr = 0x04,       // address given by ADDRESSES(SEGMENTS)
        seg_clsaddr = 0x08,    // placed as a member of a class given by ADDRESSES(CLASSES)
        seg_ordered = 0x10,    // listed by ORDER
        seg_placed = 0x20,     // placed automatically or by default placement
        seg_overlap = 0x40,    // registering its range found an overlap
    };
    static constexpr std::uint8_t kAnyMark = seg_fixed | seg_addr | seg_clsaddr | seg_ordered | seg_placed;
    static constexpr std::uint8_t kFixing = seg_fixed | seg_addr | seg_clsaddr;

    std::uint32_t frame = 0;        // paragraph of the base
    std::uint8_t flags = 0;         // Mark bits
    std::uint8_t offset = 0;        // 0-15 within `frame`
    std::uint32_t ltl_group = 0;    // LTL group number (from 1), 0 for none
    std::uint32_t length = 0;       // 65,536 with the big bit
    std::uint32_t name_idx = 0, class_idx = 0, ovl_idx = 0;   // LNAMES indexes
    std::uint8_t acbp = 0;
    std::uint8_t ltl_data = 0;      // bit 7: member of an LTL group
    std::uint32_t max_length = 0;   // LTL maximum length, as read
    std::uint32_t group_offset = 0; // LTL: distance from the group's base
    std::uint32_t order_pos = 0;    // ORDER position (from 1), 0 when not ordered
    std::uint32_t orig_length = 0;  // stack segment: its length word as read
    bool located = false;           // has an address (absolute, or assigned)
    std::uint32_t pos = 0;          // position in seg_tbl (from 0)

    std::uint32_t addr() const { return frame * 16 + offset; }
    unsigned align() const { return acbp >> 5; }
    unsigned combine() const { return (acbp >> 2) & 7; }
    bool is_absolute() const { return align() == 0 || align() == 5; }
    bool is_ltl_member() const { return align() == 6 && (ltl_data & 0x80) != 0; }

    // output stage
};

// Group kinds (bits 1-2 of `flags`).
enum GrpKind : std::uint8_t { kGrpOrdinary = 0, kGrpLtlKind = 1, kGrpAbsoluteKind = 2 };

// One group: a GRPDEF.
struct grp_desc {
    enum Flag : std::uint8_t {
        grp_defined = 0x01,
        grp_addr = 0x08,        // base given by ADDRESSES(GROUPS)
    };
    std::uint32_t frame = 0;
    std::uint8_t flags = 0;         // Flag bits and the kind in bits 1-2
    std::uint8_t offset = 0;
    std::uint32_t name_idx = 0;
    std::uint32_t length = 0;       // LTL group length
    std::vector<std::uint32_t> members;   // segment numbers (from 1), in descriptor order

    unsigned kind() const { return (flags >> 1) & 3; }
    void set_kind(unsigned k) { flags = static_cast<std::uint8_t>((flags & ~0x06) | ((k & 3) << 1)); }

    // output stage
};

// One overlay: an OVLDEF.  Overlay 0 is the root.
struct ovl_rec {
    std::uint32_t location = 0;     // file offset of the overlay's first record
    std::uint32_t name_idx = 0;
    std::uint32_t shared_ovl = 0;   // attribute bit 1
    std::uint32_t adjacent_ovl = 0; // attribute bit 0
    std::uint8_t ovl_attr = 0;
};

// A TYPDEF record kept whole for the second pass (body without checksum).
struct typ_rec {
    std::vector<std::uint8_t> body;
};

// One external name of the EXTDEF records.
struct ext_rec {
    std::uint32_t type_idx = 0;
    std::string name;
};

// ---------------------------------------------------------------- the run

struct Locator {
    explicit Locator(zsys::Console& console);
    ~Locator();
    Locator(const Locator&) = delete;
    Locator& operator=(const Locator&) = delete;

    zsys::Console& con;
    Settings set;
    Pool pool;                      // counted names and kept record bodies
    zc::TimeStamp stamp;
    zc::PrintLine prn;              // print file
    zc::Messages msg;
    zc::RecordReader in;            // the linked module
    zc::RecordWriter obj;           // the absolute module
    zc::CmdReader cmd;              // command, file names, kept control text

    // First-pass tables.
    std::vector<std::string_view> lname_tab;   // [0] "(NO NAME)", then the LNAMES names
    std::uint32_t lname_count = 0;
    std::deque<seg_desc> seg_list;             // SEGDEF records, then BOOTSTRAP and INITCODE
    std::vector<seg_desc*> seg_tbl;            // segment n is seg_tbl[n-1]
    std::uint32_t seg_count = 0;
    std::uint32_t seg_tbl_count = 0;
    std::uint32_t initcode_pos = 0;            // INITCODE entry's position (from 0)
    std::deque<grp_desc> grp_list;
    std::vector<grp_desc*> grp_tbl;            // group n is grp_tbl[n-1]
    std::uint32_t grp_count = 0;
    std::vector<ovl_rec> ovl_tbl;              // in OVLDEF order
    std::uint32_t ovl_count = 0;
    std::uint32_t ovl_offset = 0;
    std::vector<typ_rec> typ_list;
    std::vector<ext_rec> ext_list;
    std::uint32_t ext_count = 0;
    std::string cur_mod_name;                  // module being read ("Module:" argument)
    std::string hdr_mod_name;                  // the header's name
    bool overlaid = false;                     // header was an RHEADR
    // The absolute module's name and identity once it is completed.
    std::optional<std::pair<std::string, zsys::FileId>> output_done;

    // Lookups of the first pass (firstpass.cpp).  `lname` and the four
    // segment maps are built from the finished tables at their first use
    // (find_lname, find_seg); a run whose controls name nothing builds none.
    struct Lookups {
        bool lnames_indexed = false, segs_indexed = false;
        std::unordered_map<std::string, std::uint32_t> lname;   // name (upper-cased under NOCASE) -> first index
        std::unordered_map<std::uint64_t, std::uint32_t> seg_nco, seg_nc, seg_no, seg_n;   // -> first segment number
        std::unordered_map<std::uint32_t, std::uint32_t> grp;   // name index -> first group number
        std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> class_segs;   // class -> seg_tbl positions
        std::unordered_map<std::uint32_t, std::uint32_t> seg_end;   // address after a placed segment -> first position
    } look;

    // Address assignment (memmap.h, locate.cpp, place.cpp).
    MemMap map;
    std::vector<seg_desc*> order_array;        // ORDER entries, without the null ends
    std::uint32_t placed_count = 0;
    // Placeable segments of each overlay and of each (class, overlay), in
    // input order, with the position before which all are placed.
    struct Chain {
        std::vector<std::uint32_t> segs;
        std::size_t next = 0;
    };
    std::unordered_map<std::uint64_t, Chain> chains;
    // Per class, the overlays (positions in ovl_tbl from 1) with segments
    // of that class, in ovl_tbl order.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> class_ovls;

    OutState out;      // absolute-module output (absmod.h)
    PrintState prt;    // print file (printfile.h)
};

// ---------------------------------------------------------------- firstpass.cpp
void loc_p1(Locator& L);
void r_lheadr(Locator& L);
void r_rheadr(Locator& L);
void r_lnames(Locator& L);
void r_segdef(Locator& L);
void r_grpdef(Locator& L);
void r_typdef(Locator& L);
void r_extdef(Locator& L);
void r_ovldef(Locator& L);
void bld_seg_tbl(Locator& L);
void bld_grp_tbl(Locator& L);
void apply_segsize(Locator& L);
void inp_seek(Locator& L, std::uint32_t pos);
// LNAMES index (from 1) of the first name equal to `name`, or 0.
std::uint32_t find_lname(Locator& L, std::string_view name);
// First segment (number from 1) with these indexes, 0 matching any class
// or overlay; 0 when none.
std::uint32_t find_seg(Locator& L, std::uint32_t name, std::uint32_t cls, std::uint32_t ovl);
std::uint32_t find_grp(const Locator& L, std::uint32_t name);
// The LNAMES name of index i ("(NO NAME)" for 0 or an index out of range).
std::string_view lname(const Locator& L, std::uint32_t i);
// Error n with the current module's name; never returns.
[[noreturn]] void mod_error(Locator& L, int n);

// ---------------------------------------------------------------- lidata.cpp
// Expanded size of the iterated data block at `cursor` of `data` (its
// first `limit` bytes); moves the cursor past it; 0 for a malformed block.
std::uint32_t lidata_size(std::uint32_t& cursor, const std::uint8_t* data, std::uint32_t limit);

// ---------------------------------------------------------------- locate.cpp
void locate(Locator& L);
void apply_reserve(Locator& L);
void apply_seg_addr(Locator& L);
void reg_abs_segs(Locator& L);
void apply_cls_addr(Locator& L);
void place_class_at(Locator& L, std::uint32_t a, std::uint32_t cls);
std::uint32_t find_class_seg(Locator& L, std::uint32_t a, std::uint32_t cls);
void apply_grp_addr(Locator& L);
void apply_order(Locator& L);
void place_order(Locator& L);
void set_grp_bases(Locator& L);
// Gives a segment its address (frame and offset).
void set_seg_addr(Locator& L, seg_desc& s, std::uint32_t a);
// First fit from `a`, else from 0, else error 37; gives the address.
std::uint32_t place_seg_first_fit(Locator& L, seg_desc& s, std::uint32_t a);
// Names for messages.
std::string_view seg_name(const Locator& L, const seg_desc& s);
std::string_view cls_name(const Locator& L, const seg_desc& s);

// ---------------------------------------------------------------- place.cpp
std::uint32_t place_default(Locator& L);
std::uint32_t place_ovl(Locator& L);
void place_mem_segs(Locator& L, std::uint32_t cursor);

// ---------------------------------------------------------------- command.cpp
// The locator's keyword table and control dispatcher.
std::vector<zc::Keyword> loc_keywords();
void parse_c(Locator& L, int n);
void sort_reserve(Locator& L);
bool warn_on(const Locator& L, int n);
bool chk_name(std::string& tok);

}  // namespace vorne
