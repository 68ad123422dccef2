// Public and external symbols of the first pass and their resolution.
//
// The module records keep the 30 public chains and the 30 pending chains of
// every module in the order the records define them; beside them this area
// keeps hash maps from a name to its public and to its waiting externals,
// so a lookup never walks the modules.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "linker/records.h"

namespace zollink {

struct Linker;

// Hash of a symbol name as the lookups compare it (a-z upper-cased under
// NOCASE): the hash of PubIndex and WaitIndex, computed once per name read.
std::uint64_t sym_hash(std::string_view name, bool case_on);

// The global publics by name, names compared as the CASE setting says:
// open addressing over (hash, public) slots kept at most half full, so a
// lookup reads one slot and, when the hashes agree, the public's own name.
// A link's publics are many and their lookups scattered, and a node per
// entry would cost a cache miss or two on each.
class PubIndex {
public:
    // The public entered under `name`, or null; h is sym_hash of the name.
    pub_entry* find(std::string_view name, std::uint64_t h, bool case_on) const;
    pub_entry* find(std::string_view name, bool case_on) const { return find(name, sym_hash(name, case_on), case_on); }
    // Enters p under its name unless a public of that name is there;
    // returns the public the name has now.
    pub_entry* insert(pub_entry* p, std::uint64_t h, bool case_on);
    pub_entry* insert(pub_entry* p, bool case_on) { return insert(p, sym_hash(p->name, case_on), case_on); }
    std::size_t size() const { return count_; }
    // Room for n publics without growing (a table that holds more keeps its size).
    void reserve(std::size_t n);

private:
    struct Slot {
        std::uint64_t hash = 0;
        pub_entry* pub = nullptr;
    };
    std::size_t home(std::uint64_t h) const { return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> shift_); }
    void grow();

    std::vector<Slot> slots_;   // a power of two in size
    unsigned shift_ = 64;
    std::size_t count_ = 0;
};

// The externals still waiting for a public, by name (compared as the CASE
// setting says): open addressing over (hash, first, last) slots kept at
// most half full.  The externals of one name are chained through
// ext_node::next_wait in the order they began to wait, which is module
// order and, within a module, the order of its pending chain.  The first
// public of the name handles them all, and the list leaves the index.
class WaitIndex {
public:
    // The first external waiting for the name (h: its sym_hash), or null.
    ext_node* find(std::string_view name, std::uint64_t h, bool case_on) const;
    ext_node* find(std::string_view name, bool case_on) const { return find(name, sym_hash(name, case_on), case_on); }
    // Appends e to the list of its name (h: its sym_hash); true when e is
    // the list's first external.
    bool add(ext_node* e, std::uint64_t h, bool case_on);
    // Takes the name's list out of the index; returns its first external,
    // or null when none waits.
    ext_node* take(std::string_view name, std::uint64_t h, bool case_on);
    std::size_t size() const { return count_; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        ext_node* first = nullptr;   // null: the slot is free
        ext_node* last = nullptr;
    };
    std::size_t home(std::uint64_t h) const { return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> shift_); }
    // The slot of the name, or the free slot where it would go.
    std::size_t slot_of(std::string_view name, std::uint64_t h, bool case_on) const;
    void grow();

    std::vector<Slot> slots_;   // a power of two in size
    unsigned shift_ = 64;
    std::size_t count_ = 0;
};

// Symbols local to one module (LPUBDEF / LEXTDEF).
struct LocalSyms {
    std::unordered_map<std::string, pub_entry*> pubs;  // first local public of a name
    WaitIndex waiting;
};

struct SymState {
    pub_entry* cur_pub = nullptr;   // the public just entered
    ext_node* cur_ext = nullptr;    // the external just read
    // Global publics by name (at most one per name: duplicates are refused).
    PubIndex pubs;
    // Global externals waiting for a public, by name.
    WaitIndex waiting;
    // Local symbols per module.
    std::unordered_map<const module_rec*, LocalSyms> locals;
};

// Record handlers of the first pass (current module: L.cur_module), one
// file each: iextdef.cpp, ipubdef.cpp, ilextdef.cpp, ilpubdef.cpp.
void i_extdef(Linker& L);
void i_pubdef(Linker& L);
void i_lextdef(Linker& L);
void i_lpubdef(Linker& L);

// ---------------------------------------------------------------- symbols.cpp

// The public that satisfies L.syms.cur_ext (all modules / the current module).
pub_entry* m_extpub(Linker& L, int h);
pub_entry* m_lextpub(Linker& L, int h);
// Whether any module already has a (global) public of that name.
bool pub_dup(Linker& L, int h, std::string_view name);
// Resolves the waiting externals of every module (of the current module for
// a local public) against L.syms.cur_pub.  A public that is not yet in the
// name index is entered there first.
void m_pubext(Linker& L, int h);
void m_lpubext(Linker& L, int h);

// The bodies of EXTDEF / LEXTDEF and PUBDEF / LPUBDEF records.
void ext_record(Linker& L, bool local);
void pub_record(Linker& L, bool local);

// Puts an unresolved external at the end of its module's pending chain and
// among the externals waiting for its name.
void wait_external(Linker& L, ext_node& e);

// Drops the resolved externals from every pending chain (after the last
// resolution of the first pass, before the chains are read elsewhere).
// Until then resolved externals stay in their chains: one sweep at the end
// costs less than keeping count of them while the pass runs.
void compact_pending(Linker& L);

// Appends a public base to module m.
pub_base* new_pub_base(module_rec& m, std::uint16_t grp, std::uint16_t seg, std::uint16_t frame);

// Enters a global public of module m (already checked with pub_dup): appends
// it at the end of its chain, makes it the current public, resolves the
// waiting externals of every module and supersedes a communal of that name.
// Used by ASSIGN and by the publics-only reader.
pub_entry* enter_public(Linker& L, module_rec& m, pub_base* base, std::uint32_t offset,
                        std::uint16_t type, std::string_view name);

// Name key of the lookups: the name as compared under the CASE setting.
std::string sym_key(const Linker& L, std::string_view name);

// ---------------------------------------------------------------- upext.cpp
// Whether an external of module m still waits (its pending chains may keep
// externals resolved after they were chained).
bool has_pending(const module_rec& m);

}  // namespace zollink
