// Pieces of the second pass translated ahead: the plan of the pieces, the
// workers' runs, and the run's taking of a piece.
#include "locator/pieces.h"

#include <algorithm>

#include "common/omf/omf.h"
#include "locator/absmod.h"
#include "locator/printfile.h"

namespace vorne {

namespace {

constexpr unsigned kMaxWorkers = 12;
// Relative cost of a byte of PUBDEF records (a public every dozen bytes,
// each also a symbol-table entry) against a byte of module bodies.
constexpr std::uint64_t kPubWeight = 3;
constexpr std::uint64_t kBodyWeight = 1;

// Ends a worker's piece: a message, a fault, a piece that does not end
// where it should.
struct PieceAbort {};

constexpr std::size_t kBlock = 64 * 1024;      // the walk of the PUBDEF records reads this much at once
constexpr std::size_t kSearch = 64 * 1024;     // bytes searched for a THEADR after a body cut's share
constexpr unsigned kChain = 4;                 // records that must follow it in order

// Records of the module bodies a piece may hold: those of a body and THEADR.
bool piece_body_record(std::uint8_t t) { return t == omf::THEADR || body_record(t); }

// The entries of the PUBDEF record body at b (n bytes, checksum excluded),
// or -1 when the record is malformed (the run's own translation then
// reports it).
long pub_entries(const std::uint8_t* b, std::size_t n) {
    std::size_t i = 0;
    auto index = [&](std::uint32_t& v) {
        if (i >= n) return false;
        if (omf::index_is_long(b[i])) {
            if (i + 1 >= n) return false;
            v = omf::index_value(b[i], b[i + 1]);
            i += 2;
        } else {
            v = b[i++];
        }
        return true;
    };
    std::uint32_t grp = 0, seg = 0, type = 0;
    if (!index(grp) || !index(seg)) return -1;
    if (grp == 0 && seg == 0) i += 2;
    long count = 0;
    while (i < n) {
        i += 1 + std::size_t{b[i]} + 2;   // name and offset
        if (i > n || !index(type)) return -1;
        ++count;
    }
    return i == n ? count : -1;
}

// Whether the n bytes at b begin with a THEADR whose name fills it and the
// records after it are body records, each with a sound length and checksum
// (the bytes may end before kChain records; two must be whole).
bool looks_like_theadr(const std::uint8_t* b, std::size_t n) {
    if (n < 4) return false;   // the THEADR's type, length and name length
    std::size_t i = 0;
    unsigned whole = 0;
    while (whole < kChain && i + 3 <= n) {
        const std::uint8_t t = b[i];
        const std::size_t len = b[i + 1] | (b[i + 2] << 8);
        if (whole == 0 ? (t != omf::THEADR || len < 2 || b[i + 3] != len - 2)
                       : !(piece_body_record(t) || t == omf::REGINT || t == omf::MODEND))
            return false;
        if (len == 0 || i + 3 + len > n) break;
        unsigned sum = 0;
        for (std::size_t k = i; k < i + 3 + len; ++k) sum += b[k];
        if ((sum & 0xFF) != 0) return false;
        i += 3 + len;
        ++whole;
    }
    return whole >= 2;
}

// The file read forward a block at a time.
class BlockWalk {
public:
    BlockWalk(const zsys::File& f, std::uint64_t size) : f_(f), size_(size) {}
    // The n bytes at pos, or null when the file ends before them.
    const std::uint8_t* bytes(std::uint64_t pos, std::size_t n) {
        if (pos >= base_ && pos + n <= base_ + have_) return buf_.data() + (pos - base_);
        if (pos + n > size_) return nullptr;
        const std::size_t want = std::max(n, kBlock);
        if (buf_.size() < want) buf_.resize(want);
        const long got = f_.read_at(buf_.data(), want, pos);
        if (got < 0 || static_cast<std::size_t>(got) < n) return nullptr;
        base_ = pos;
        have_ = static_cast<std::size_t>(got);
        return buf_.data();
    }

private:
    const zsys::File& f_;
    std::uint64_t size_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t base_ = 0;
    std::size_t have_ = 0;
};

bool fresh_print(const Locator& L) {
    if (L.prt.sym_col != 0 || L.prn.highest() != 0) return false;
    for (const std::string& c : L.prt.sym_cont)
        if (!c.empty()) return false;
    return true;
}

// The tables and settings the translation reads, shared with a worker's run
// (the tables' entries stay the run's own and are only read).  The names of
// the LNAMES and EXTDEF records serve only messages, which end a piece: a
// worker's run has none, so a reference to an external ends the piece at
// its index check.  Pieces run only without overlays, so the overlay count
// stays 0.
void share_tables(Locator& W, const Locator& L) {
    W.set = L.set;
    W.seg_tbl = L.seg_tbl;
    W.seg_count = L.seg_count;
    W.grp_tbl = L.grp_tbl;
    W.grp_count = L.grp_count;
    // The translation reads only how many TYPDEF records there are.
    W.typ_list.resize(L.typ_list.size());
}

}  // namespace

void Pieces::Quiet::write(std::string_view) { throw PieceAbort{}; }
bool Pieces::Quiet::read_line(std::string&) { throw PieceAbort{}; }

Pieces::Pieces(Locator& L) : L_(L) {
    unsigned workers = L.piece_workers;
    if (workers == 0) {
        const unsigned cores = std::thread::hardware_concurrency();
        workers = cores > 1 ? std::min(kMaxWorkers, cores - 1) : 0;
    } else {
        --workers;   // 1: the run alone
    }
    if (workers == 0) return;
    file_ = L.in.dup_file();   // open only on a regular file, whose size it has
    if (!file_.is_open()) return;
    size_ = *file_.regular_size();
    if (size_ < L.piece_min_bytes || size_ > std::numeric_limits<std::uint32_t>::max()) return;
    workers_ = workers;
    try {
        scout_ = std::thread([this]() { scout(); });
    } catch (...) {
        workers_ = 0;
    }
}

Pieces::~Pieces() { end_threads(); }

void Pieces::end_threads() noexcept {
    go_.store(kStop);
    go_.notify_all();
    if (scout_.joinable()) scout_.join();
    for (std::thread& t : helpers_) t.join();
    helpers_.clear();
}

void Pieces::go(Locator& L) {
    if (workers_ == 0) return;
    if (L.ovl_count != 0) {
        go_.store(kStop);
        go_.notify_all();
        return;
    }
    go_pos_ = L.out.rec_pos;
    mod_name_ = L.cur_mod_name;
    start_rec_ = L.out.start_rec;
    next_start_ = 0;   // the first record waits for the plan
    go_.store(kGo, std::memory_order_release);
    go_.notify_all();
}

int Pieces::wait_plan() const noexcept {
    int planned;
    while ((planned = planned_.load(std::memory_order_acquire)) == kPlanning) planned_.wait(kPlanning);
    return planned;
}

// True once the run has said go, the pieces planned from where its first
// pass left the header.
bool Pieces::wait_go() noexcept {
    int g;
    while ((g = go_.load(std::memory_order_acquire)) == kWait) go_.wait(kWait);
    return wait_plan() == kPlanned && g == kGo && first_ == go_pos_;
}

// Starts the other workers and plans the pieces; all wait for go.
void Pieces::scout() noexcept {
    for (unsigned i = 1; i < workers_; ++i) {
        try {
            helpers_.emplace_back([this]() {
                if (wait_go()) work();
            });
        } catch (...) {
            break;
        }
    }
    bool planned = false;
    try {
        planned = plan();
    } catch (...) {
        pieces_.clear();
    }
    planned_.store(planned ? kPlanned : kNoPieces, std::memory_order_release);
    planned_.notify_all();
    if (wait_go()) work();
}

// Walks the PUBDEF records, noting where the symbol table starts a line,
// and cuts the pieces to about equal costs (the run keeps the first): in
// the PUBDEF records at such a place, in the bodies at the first THEADR
// after the share's byte.
bool Pieces::plan() {
    struct Cut {
        std::uint32_t at;
        std::uint64_t cost;   // of the records before it
    };
    std::vector<Cut> cuts;
    std::uint64_t cost = 0;
    BlockWalk walk(file_, size_);
    // The header as the first pass reads it: LHEADR, LNAMES, SEGDEF, then
    // EXTDEF, TYPDEF and GRPDEF records in any order.
    std::uint64_t p = 0;
    auto skip = [&](auto is) {
        for (;;) {
            const std::uint8_t* h = walk.bytes(p, 3);
            if (!h || !is(h[0])) return;
            p += 3 + (h[1] | (h[2] << 8));
        }
    };
    const std::uint8_t* head = walk.bytes(0, 3);
    if (!head || head[0] != omf::LHEADR) return false;
    p = 3 + (head[1] | (head[2] << 8));
    skip([](std::uint8_t t) { return t == omf::LNAMES; });
    skip([](std::uint8_t t) { return t == omf::SEGDEF; });
    skip([](std::uint8_t t) { return t == omf::EXTDEF || t == omf::TYPDEF || t == omf::GRPDEF; });
    if (p >= size_ || size_ - p < L_.piece_min_bytes) return false;
    first_ = static_cast<std::uint32_t>(p);
    const std::uint32_t columns = L_.set.prt_publics ? sym_columns(L_) : 1;
    std::uint64_t entries = 0;
    bool clean = true;
    for (;;) {
        const std::uint8_t* h = walk.bytes(p, 3);
        if (!h || h[0] != omf::PUBDEF) break;
        const std::size_t len = h[1] | (h[2] << 8);
        const std::uint8_t* r = len ? walk.bytes(p, 3 + len) : nullptr;
        const long n = r ? pub_entries(r + 3, len - 1) : -1;
        if (n < 0) {
            clean = false;
            break;
        }
        if (p != first_ && entries % columns == 0) cuts.push_back({static_cast<std::uint32_t>(p), cost});
        entries += static_cast<std::uint64_t>(n);
        cost += (3 + len) * kPubWeight;
        p += 3 + len;
    }
    const std::uint64_t pub_end = p;
    const std::uint8_t* h = clean ? walk.bytes(p, 3) : nullptr;
    const bool bodies = h && h[0] == omf::THEADR;
    const std::uint64_t pub_cost = cost;
    if (bodies) cost += (size_ - pub_end) * kBodyWeight;
    if (cost == 0) return false;

    const std::size_t count = workers_ + 1;
    std::vector<std::uint32_t> chosen;
    std::vector<std::uint8_t> window(kSearch);
    for (std::size_t k = 1; k < count; ++k) {
        const std::uint64_t want = cost * k / count;
        if (want < pub_cost) {
            if (cuts.empty()) continue;
            auto it = std::lower_bound(cuts.begin(), cuts.end(), want, [](const Cut& a, std::uint64_t w) { return a.cost < w; });
            if (it == cuts.end() || (it != cuts.begin() && want - std::prev(it)->cost < it->cost - want)) --it;
            chosen.push_back(it->at);
            continue;
        }
        // The first THEADR at or after the share's byte.
        const std::uint64_t from = pub_end + (want - pub_cost) / kBodyWeight;
        const long got = file_.read_at(window.data(), window.size(), from);
        if (got <= 0) continue;
        const std::size_t n = static_cast<std::size_t>(got);
        for (std::size_t i = 0; i < n; ++i) {
            if (window[i] != omf::THEADR || !looks_like_theadr(window.data() + i, n - i)) continue;
            if (from + i > pub_end) chosen.push_back(static_cast<std::uint32_t>(from + i));
            break;
        }
    }
    // No piece holds both kinds.
    if (bodies && pub_end > first_) chosen.push_back(static_cast<std::uint32_t>(pub_end));
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    if (chosen.empty()) return false;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        auto piece = std::make_unique<Piece>();
        piece->start = chosen[i];
        piece->pub = piece->start < pub_end;
        if (i + 1 < chosen.size()) {
            piece->end = chosen[i + 1];
        } else if (piece->pub) {
            piece->end = static_cast<std::uint32_t>(pub_end);
        } else {
            piece->open_end = true;
        }
        pieces_.push_back(std::move(piece));
    }
    return true;
}

void Pieces::work() noexcept {
    for (;;) {
        const std::size_t i = claim_.fetch_add(1);
        if (i >= pieces_.size() || go_.load() == kStop) return;
        translate(*pieces_[i]);
    }
}

// One piece in a run of its own, from a fresh state; any message, fault or
// exhausted memory fails the piece.
void Pieces::translate(Piece& p) noexcept {
    int state = kFailed;
    try {
        auto W = std::make_unique<Locator>(quiet_);
        share_tables(*W, L_);
        W->cur_mod_name = mod_name_;
        auto abort_piece = []() { throw PieceAbort{}; };
        W->in.on_error = [](int) { throw PieceAbort{}; };
        W->msg.warn_on = [](int) -> bool { throw PieceAbort{}; };
        W->msg.close_files = nullptr;
        W->obj.on_write_error = abort_piece;
        W->obj.on_too_long = abort_piece;
        W->prn.on_write_error = abort_piece;
        W->pool.on_exhausted = abort_piece;
        // Room for about what the piece makes: records as long as the
        // input's, lines of some 40 bytes for an entry of a dozen bytes.
        const std::size_t span = p.open_end ? static_cast<std::size_t>(size_ - p.start) : p.end - p.start;
        W->obj.collect(span);
        W->prn.collect(p.pub && L_.set.prt_publics ? span * 3 : 0);
        W->prn.set_columns(L_.prn.columns());
        W->out.start_rec = start_rec_;
        W->in.bf_open_file(file_.duplicate());
        if (!W->in.is_open() || !W->in.bf_seek(p.start, false)) throw PieceAbort{};
        next_type(*W);
        // Only the records a piece may hold: REGINT, MODEND and the rest
        // change what the run has, so the run translates them itself.
        if (p.pub) {
            while (W->out.rec_pos < p.end) {
                if (W->in.rec_type != omf::PUBDEF) throw PieceAbort{};
                t_pub_record(*W);
            }
        } else {
            if (W->in.rec_type != omf::THEADR) throw PieceAbort{};
            while (p.open_end || W->out.rec_pos < p.end) {
                if (!piece_body_record(W->in.rec_type)) {
                    if (p.open_end) break;
                    throw PieceAbort{};
                }
                t_body_record(*W);
            }
            if (p.open_end) p.end = W->out.rec_pos;
        }
        if (W->out.rec_pos != p.end) throw PieceAbort{};
        p.records = W->obj.take_records();
        p.text = W->prn.take_text();
        p.run = std::move(W);
        state = kDone;
    } catch (...) {
        p.records.clear();
        p.text.clear();
    }
    p.state.store(state, std::memory_order_release);
    p.state.notify_one();
}

bool Pieces::take_next(Locator& L) {
    // The plan is usually made by now; otherwise it is awaited, since the
    // workers are on its pieces already.
    if (wait_plan() != kPlanned || first_ != go_pos_) {
        next_start_ = std::numeric_limits<std::uint32_t>::max();
        return false;
    }
    const std::uint32_t at = L.out.rec_pos;
    while (next_ < pieces_.size() && pieces_[next_]->start < at) ++next_;   // passed meanwhile
    if (next_ == pieces_.size()) {
        next_start_ = std::numeric_limits<std::uint32_t>::max();
        return false;
    }
    Piece& p = *pieces_[next_];
    if (p.start != at) {
        next_start_ = p.start;
        return false;
    }
    ++next_;
    next_start_ = next_ < pieces_.size() ? pieces_[next_]->start : std::numeric_limits<std::uint32_t>::max();
    int state = p.state.load(std::memory_order_acquire);
    while (state == kPending) {
        p.state.wait(kPending);
        state = p.state.load(std::memory_order_acquire);
    }
    return state == kDone && adopt(L, p);
}

// Takes a translated piece when its fresh start agrees with the run's state
// at its beginning: its records and lines, then its end state.
bool Pieces::adopt(Locator& L, Piece& p) {
    Locator& W = *p.run;
    OutState& O = L.out;
    if (L.in.rec_type != (p.pub ? omf::PUBDEF : omf::THEADR)) return false;
    const bool printed = !p.text.empty() || !fresh_print(W);
    // A body piece's first line is the blank one before its first MODULE
    // heading; from a line with entries the run writes that line and the
    // continuation lines instead.
    bool cont_first = false;
    if (printed && !fresh_print(L)) {
        if (p.pub || L.prt.sym_col == 0 || p.text.empty() || p.text[0] != '\n') return false;
        cont_first = true;
    }
    if (p.pub && L.prt.mod_pending) return false;
    if (!L.in.bf_seek(p.end, false)) return false;

    L.obj.put_records(p.records.data(), p.records.size());
    if (cont_first) {
        prt_sym_cont(L);
        L.prn.put_text(std::string_view(p.text).substr(1));
    } else {
        L.prn.put_text(p.text);
    }
    if (printed) {
        L.prn.take_line(W.prn);
        L.prt.sym_col = W.prt.sym_col;
        for (int c = 0; c < 4; ++c) L.prt.sym_cont[c] = std::move(W.prt.sym_cont[c]);
    }
    O.base_grp = W.out.base_grp;
    O.base_seg = W.out.base_seg;
    O.base_frame = W.out.base_frame;
    O.base_delta = W.out.base_delta;
    O.data_rec = std::move(W.out.data_rec);
    if (p.pub) {
        // The first public of the START name met in the piece gives the start.
        if (O.start_rec && O.start_rec->pending() && W.out.start_rec && !W.out.start_rec->pending())
            O.start_rec = W.out.start_rec;
    } else {
        for (int i = 0; i < 8; ++i)
            if (W.out.thread_tab[i].defined) O.thread_tab[i] = W.out.thread_tab[i];
        O.theadr_seen = true;
        L.prt.mod_pending = W.prt.mod_pending;
        L.cur_mod_name = std::move(W.cur_mod_name);
    }
    p.run.reset();
    p.records = {};
    p.text = {};
    ++taken_;
    next_type(L);
    return true;
}

}  // namespace vorne
