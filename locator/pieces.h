// Pieces of the second pass translated ahead on worker threads, and their
// hand-over to the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/sysio.h"
#include "locator/locator.h"

namespace vorne {

// The records after the header (the PUBDEF records and the module bodies up
// to the first REGINT, MODEND, ENDREC or OVLDEF) cut into pieces: PUBDEF
// pieces begin where the symbol table starts a line (the PUBDEF records are
// walked to find those places), body pieces at what looks like a THEADR
// near an even share of the bytes (a place the run's own walk never meets
// only costs that piece).  The pieces are planned while the run's first
// pass and address assignment go on.  When the output stage begins, the run
// translates the first piece itself; workers translate the others into
// records and print lines of their own, each with a run of its own that
// starts from a fresh state (no entry on the symbol table's line, no THREAD
// defined).  When the run reaches a piece, it takes the piece's records,
// lines and end state if the piece went through without a message and its
// fresh start agrees with the run's state there; otherwise it translates
// the piece itself.  So every byte, line and message is the one the run
// makes alone.  Overlaid modules, small inputs and a machine of one core
// are translated by the run alone.
class Pieces {
public:
    // With the input just opened: starts planning when worthwhile.
    explicit Pieces(Locator& L);
    ~Pieces();   // stops the workers and waits for them
    // The same, ahead of the destruction (a second time does nothing).
    void end_threads() noexcept;
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;

    // At the start of the output stage, the input at the first record after
    // the header and every address assigned: the workers begin.
    void go(Locator& L);

    // At the start of a record (its type read): takes the piece that
    // begins there, if any and if it holds, and moves the input past it
    // with the next type read.  False: the run translates the record.
    bool take(Locator& L) { return L.out.rec_pos >= next_start_ && take_next(L); }

    // Pieces planned and pieces taken whole so far.
    std::size_t planned() const { return planned_.load() == kPlanned ? pieces_.size() : 0; }
    std::size_t taken() const { return taken_; }

private:
    enum State : int { kPending, kDone, kFailed };
    enum Go : int { kWait, kGo, kStop };
    enum Plan : int { kPlanning, kPlanned, kNoPieces };
    struct Piece {
        bool pub = false;                 // PUBDEF records, else module bodies
        bool open_end = false;            // the last piece: up to the first record no body holds
        std::uint32_t start = 0, end = 0; // offsets of its first record and of the one after it
        std::atomic<int> state{kPending};
        std::unique_ptr<Locator> run;     // the worker's run, kept for its end state
        std::vector<std::uint8_t> records;
        std::string text;                 // print-file lines
    };
    // The console of a worker's run: any message ends the piece.
    class Quiet final : public zsys::Console {
    public:
        void write(std::string_view text) override;
        bool read_line(std::string& line) override;
    };

    void scout() noexcept;
    bool plan();
    int wait_plan() const noexcept;   // kPlanned or kNoPieces
    bool wait_go() noexcept;
    void work() noexcept;
    void translate(Piece& p) noexcept;
    bool take_next(Locator& L);
    bool adopt(Locator& L, Piece& p);

    Locator& L_;                          // its tables are read by the workers after go
    Quiet quiet_;
    zsys::File file_;                     // the input, read side by side (File::duplicate)
    std::uint64_t size_ = 0;
    unsigned workers_ = 0;
    std::uint32_t first_ = 0;             // offset of the first record after the header
    std::vector<std::unique_ptr<Piece>> pieces_;
    std::atomic<int> planned_{kPlanning};
    std::atomic<int> go_{kWait};
    std::atomic<std::size_t> claim_{0};   // next piece a worker takes
    // What a worker's run starts from that the run changes later; set at go.
    std::uint32_t go_pos_ = 0;            // the run's first record after the header
    std::string mod_name_;
    std::optional<ProgStart> start_rec_;
    std::thread scout_;
    std::vector<std::thread> helpers_;    // started by the scout, joined after it
    // The run's side: the next piece to reach and where it begins (0 until
    // the plan is known).
    std::size_t next_ = 0;
    std::size_t taken_ = 0;
    std::uint32_t next_start_ = std::numeric_limits<std::uint32_t>::max();
};

}  // namespace vorne
