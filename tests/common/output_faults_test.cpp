// Faults while an output is written: a run killed by a signal, a write that
// fails (the platform layer's write fault), a rename that fails, two runs
// writing one name, outputs that are FIFOs, devices or symbolic links.  In
// every case an existing output is either untouched or replaced whole, and
// nothing is left behind but, after SIGKILL, the output's own temporary.
#include "common/sysio.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "common/omf/printline.h"
#include "common/omf/recwrite.h"
#include "robust/child_faults.h"
#include "robust/special_files.h"
#include "support/omf_builder.h"

using omftest::Bytes;

namespace {

namespace fs = std::filesystem;

Bytes pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed + i / 509);
    return b;
}

using robust::names_in;

const Bytes kOld = pattern(150000, 99);   // what an existing output holds
const Bytes kNew = pattern(400000, 1);    // what a run writes

// The temporary a process writes an output to.
std::string temporary_of(const std::string& output, pid_t pid) {
    return output + "." + std::to_string(static_cast<long>(pid)) + ".tmp";
}

// ---------------------------------------------------------------- the writers

// What writes the output: the file layer itself, the record writer, the
// print line, or a program's own exclusively created temporary beside a
// plain output.
enum class Writer { File, Records, Print, OwnTemporary };

struct Thrown {};

// One output being written by one of the writers; `half` writes about half
// of kNew's length, `rest` the remainder, `finish` closes.  The record
// writer's and the print line's failure hooks throw Thrown.
class Output {
public:
    Output(Writer w, const std::string& path) : w_(w), path_(path) {
        rec_.on_write_error = [] { throw Thrown{}; };
        prn_.on_write_error = [] { throw Thrown{}; };
    }
    bool open() {
        switch (w_) {
        case Writer::File: return file_.create(path_);
        case Writer::Records: return rec_.of_create(path_);
        case Writer::Print: return prn_.open(path_);
        case Writer::OwnTemporary:
            return own_.create_new(fs::path(path_).parent_path().string() + "/tempomf.$$$") && file_.create(path_);
        }
        return false;
    }
    // Writes kNew's bytes from..to; false when a write failed.
    bool write(std::size_t from, std::size_t to) {
        try {
            for (std::size_t at = from; at < to; at += 1000) {
                const std::size_t n = std::min<std::size_t>(1000, to - at);
                switch (w_) {
                case Writer::File:
                case Writer::OwnTemporary:
                    if (!file_.write(kNew.data() + at, n)) return false;
                    if (w_ == Writer::OwnTemporary && !own_.write(kNew.data() + at, n)) return false;
                    break;
                case Writer::Records:
                    // A COMENT record of n - 4 body bytes (n at least 5).
                    rec_.put_byte(0x88);
                    rec_.put_word(0);
                    rec_.put_bytes(kNew.data() + at, n > 4 ? n - 4 : 1);
                    rec_.end_record();
                    break;
                case Writer::Print:
                    prn_.prn_text(1, std::string(reinterpret_cast<const char*>(kNew.data() + at), n > 100 ? 100 : n));
                    prn_.prn_line();
                    break;
                }
            }
        } catch (const Thrown&) {
            return false;
        }
        return true;
    }
    bool half() { return write(0, kNew.size() / 2); }
    bool rest() { return write(kNew.size() / 2, kNew.size()); }
    bool finish() {
        try {
            switch (w_) {
            case Writer::File: return file_.close();
            case Writer::Records: return rec_.close();
            case Writer::Print: return prn_.close();
            case Writer::OwnTemporary: {
                const bool ok = file_.close();
                return own_.rename_over(path_ + ".own") && ok;
            }
            }
        } catch (const Thrown&) {
        }
        return false;
    }
    int error() const {
        switch (w_) {
        case Writer::Records: return rec_.error();
        case Writer::Print: return prn_.error();
        case Writer::OwnTemporary: return own_.error() ? own_.error() : file_.error();
        default: return file_.error();
        }
    }

private:
    Writer w_;
    std::string path_;
    zsys::File file_, own_;
    zc::RecordWriter rec_{zc::Flavor::Linker};
    zc::PrintLine prn_{zc::Flavor::Linker};
};

// ---------------------------------------------------------------- killed while writing

struct KillCase {
    const char* name;
    int sig;
    Writer writer;
    bool had_output;   // an older output is there before the run
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

const KillCase kKillCases[] = {
    {"TermFileOverOld", SIGTERM, Writer::File, true},
    {"TermFileNew", SIGTERM, Writer::File, false},
    {"IntRecordsOverOld", SIGINT, Writer::Records, true},
    {"HupPrintOverOld", SIGHUP, Writer::Print, true},
    {"IntPrintNew", SIGINT, Writer::Print, false},
    {"TermOwnTemporary", SIGTERM, Writer::OwnTemporary, true},
    {"HupOwnTemporary", SIGHUP, Writer::OwnTemporary, false},
    {"KillFileOverOld", SIGKILL, Writer::File, true},
    {"KillRecordsNew", SIGKILL, Writer::Records, false},
};

class KilledWhileWriting : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledWhileWriting, OldOutputStaysAndNothingElseIsLeft) {
    const KillCase& c = GetParam();
    robust::Watchdog w;
    const std::string d = omftest::temp_dir(std::string("killed-") + c.name);
    const std::string out = d + "/prog.lnk";
    if (c.had_output) omftest::write_file(out, kOld);
    childtest::Pipe ready, hold;
    const pid_t pid = childtest::spawn([&] {
        zsys::install_signal_cleanup();
        Output o(c.writer, out);
        if (!o.open() || !o.half()) return 1;
        ready.signal();
        hold.wait();   // never answered: the signal ends the child here
        return 2;
    });
    ready.close_wr();
    ASSERT_TRUE(ready.wait()) << "the child failed before its signal";
    // Mid-write: the temporary is there beside the output, which is as it was.
    const std::string temp = temporary_of(out, pid);
    EXPECT_TRUE(fs::exists(temp));
    if (c.had_output) {
        EXPECT_EQ(omftest::read_file(out), kOld);
    } else {
        EXPECT_FALSE(fs::exists(out));
    }
    ASSERT_EQ(::kill(pid, c.sig), 0);
    const childtest::Ended e = childtest::reap(pid);
    EXPECT_FALSE(e.exited);
    EXPECT_EQ(e.signal, c.sig);

    std::vector<std::string> want;
    if (c.had_output) want.push_back("prog.lnk");
    if (c.sig == SIGKILL) {
        // Not catchable: the temporary stays, under a name that tells what
        // it was.
        want.push_back(fs::path(temp).filename().string());
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(d), want);
    if (c.had_output) {
        EXPECT_EQ(omftest::read_file(out), kOld);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledWhileWriting, ::testing::ValuesIn(kKillCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal ignored when the cleanup is installed (as under nohup) stays
// ignored; the others still clean up.
TEST(SignalCleanup, IgnoredSignalStaysIgnored) {
    robust::Watchdog w;
    const std::string d = omftest::temp_dir("signal-ignored");
    const std::string out = d + "/prog.lnk";
    childtest::Pipe ready, hold;
    const pid_t pid = childtest::spawn([&] {
        std::signal(SIGHUP, SIG_IGN);
        zsys::install_signal_cleanup();
        zsys::File f;
        if (!f.create(out) || !f.write(kNew.data(), 1000)) return 1;
        ready.signal();
        hold.wait();
        ready.signal();
        hold.wait();
        return 2;
    });
    ready.close_wr();
    ASSERT_TRUE(ready.wait());
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    hold.signal();
    // Still running after the SIGHUP: it answers.
    EXPECT_TRUE(ready.wait());
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const childtest::Ended e = childtest::reap(pid);
    EXPECT_EQ(e.signal, SIGTERM);
    EXPECT_TRUE(fs::is_empty(d));
}

// ---------------------------------------------------------------- failing writes

struct WriteFaultCase {
    const char* name;
    Writer writer;
    std::uint64_t after;   // bytes the write fault lets through
    int err;
    bool had_output;
};
void PrintTo(const WriteFaultCase& c, std::ostream* os) { *os << c.name; }

const WriteFaultCase kWriteFaults[] = {
    {"FileFullAtOnce", Writer::File, 0, ENOSPC, true},
    {"FileFullMidway", Writer::File, 123457, ENOSPC, true},
    {"FileIoErrorNew", Writer::File, 5000, EIO, false},
    {"RecordsFullAtFirstBlock", Writer::Records, 0, ENOSPC, true},
    {"RecordsQuotaMidway", Writer::Records, 70001, EDQUOT, true},
    {"RecordsIoErrorNew", Writer::Records, 200000, EIO, false},
    {"PrintFullAtOnce", Writer::Print, 0, ENOSPC, true},
    {"PrintFullMidway", Writer::Print, 20000, ENOSPC, false},
    {"OwnTemporaryFull", Writer::OwnTemporary, 1000, ENOSPC, true},
};

class FailingWrite : public ::testing::TestWithParam<WriteFaultCase> {
protected:
    void TearDown() override { zsys::clear_write_fault(); }
};

TEST_P(FailingWrite, OutputIsNotCompletedAndTheOldOneStays) {
    const WriteFaultCase& c = GetParam();
    const std::string d = omftest::temp_dir(std::string("write-fault-") + c.name);
    const std::string out = d + "/prog.lnk";
    if (c.had_output) omftest::write_file(out, kOld);
    {
        Output o(c.writer, out);
        ASSERT_TRUE(o.open());
        zsys::set_write_fault(c.after, c.err);
        // The failure shows at a write or at the close, whichever meets it.
        const bool written = o.half() && o.rest();
        const bool closed = written && o.finish();
        EXPECT_FALSE(closed);
        EXPECT_EQ(o.error(), c.err);
        zsys::clear_write_fault();
        if (c.writer != Writer::OwnTemporary) {
            // Nothing more to complete.
            EXPECT_FALSE(o.finish());
        }
    }
    if (c.had_output) {
        EXPECT_EQ(omftest::read_file(out), kOld);
    }
    std::vector<std::string> want;
    if (c.had_output) want.push_back("prog.lnk");
    // The program's own temporary is the program's to remove.
    if (c.writer == Writer::OwnTemporary) want.push_back("tempomf.$$$");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(d), want);
    if (c.writer == Writer::OwnTemporary) {
        EXPECT_TRUE(zsys::remove_file(d + "/tempomf.$$$"));
    }
    EXPECT_EQ(zsys::live_temporaries(), 0u);
}

// Below the fault's limit every writer completes its output.
TEST_P(FailingWrite, OutputBelowTheLimitIsWhole) {
    const WriteFaultCase& c = GetParam();
    const std::string d = omftest::temp_dir(std::string("write-below-") + c.name);
    const std::string out = d + "/prog.lnk";
    if (c.had_output) omftest::write_file(out, kOld);
    Output o(c.writer, out);
    ASSERT_TRUE(o.open());
    zsys::set_write_fault(2 * kNew.size() + 100000, c.err);
    EXPECT_TRUE(o.half() && o.rest());
    EXPECT_TRUE(o.finish());
    EXPECT_EQ(o.error(), 0);
    EXPECT_TRUE(fs::exists(out));
    if (c.writer == Writer::File) {
        EXPECT_EQ(omftest::read_file(out), kNew);
    }
    if (c.writer == Writer::OwnTemporary) {
        EXPECT_EQ(omftest::read_file(out + ".own"), kNew);
    }
    EXPECT_EQ(zsys::live_temporaries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingWrite, ::testing::ValuesIn(kWriteFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A rename that fails (here the output's name became a folder meanwhile):
// the close fails with the rename's error and the temporary goes.
TEST(FailingClose, FailedRenameRemovesTheTemporary) {
    const std::string d = omftest::temp_dir("rename-fault");
    const std::string out = d + "/prog.lnk";
    zsys::File f;
    ASSERT_TRUE(f.create(out));
    ASSERT_TRUE(f.write(kNew.data(), kNew.size()));
    fs::create_directory(out);
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.error() == EISDIR || f.error() == EEXIST || f.error() == ENOTEMPTY) << f.error();
    EXPECT_EQ(names_in(d), std::vector<std::string>{"prog.lnk"});
    EXPECT_TRUE(fs::is_directory(out));
    EXPECT_EQ(zsys::live_temporaries(), 0u);
}

// The fault is the tests' alone: off, nothing is refused.
TEST(FailingWriteSeam, OffByDefaultAndAfterClearing) {
    const std::string d = omftest::temp_dir("write-fault-off");
    zsys::set_write_fault(10, EIO);
    zsys::clear_write_fault();
    zsys::File f;
    ASSERT_TRUE(f.create(d + "/x"));
    EXPECT_TRUE(f.write(kNew.data(), kNew.size()));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(omftest::read_file(d + "/x"), kNew);
}

// ---------------------------------------------------------------- two writers

// Two outputs of one name open at once in one process: each has its own
// temporary, each close replaces the output whole, the last one wins.
TEST(TwoWriters, InOneProcessTheLastCloseWins) {
    const std::string d = omftest::temp_dir("two-writers-one");
    const std::string out = d + "/prog.lnk";
    omftest::write_file(out, kOld);
    const Bytes a = pattern(300000, 5), b = pattern(200000, 6);
    zsys::File fa, fb;
    ASSERT_TRUE(fa.create(out));
    ASSERT_TRUE(fb.create(out));
    EXPECT_NE(fa.temporary(), fb.temporary());
    for (std::size_t at = 0; at < a.size(); at += 50000) {
        ASSERT_TRUE(fa.write(a.data() + at, std::min<std::size_t>(50000, a.size() - at)));
        if (at < b.size()) {
            ASSERT_TRUE(fb.write(b.data() + at, std::min<std::size_t>(50000, b.size() - at)));
        }
    }
    EXPECT_TRUE(fa.close());
    EXPECT_EQ(omftest::read_file(out), a);
    EXPECT_TRUE(fb.close());
    EXPECT_EQ(omftest::read_file(out), b);
    EXPECT_EQ(names_in(d), std::vector<std::string>{"prog.lnk"});
}

// Two processes writing one name at once: the output is one of the two,
// whole.
TEST(TwoWriters, TwoProcessesEachLeaveACompleteOutput) {
    robust::Watchdog w;
    const std::string d = omftest::temp_dir("two-writers-two");
    const std::string out = d + "/prog.lnk";
    omftest::write_file(out, kOld);
    const Bytes a = pattern(900000, 7), b = pattern(700000, 8);
    childtest::Pipe ready, go;
    auto writer = [&](const Bytes& bytes) {
        return [&] {
            zsys::File f;
            if (!f.create(out) || !f.write(bytes.data(), bytes.size() / 2)) return 1;
            ready.signal();
            if (!go.wait()) return 2;
            if (!f.write(bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2)) return 3;
            return f.close() ? 0 : 4;
        };
    };
    const pid_t pa = childtest::spawn(writer(a));
    const pid_t pb = childtest::spawn(writer(b));
    ready.close_wr();
    ASSERT_TRUE(ready.wait());
    ASSERT_TRUE(ready.wait());
    // Both are half-way; the output is still the old one.
    EXPECT_EQ(omftest::read_file(out), kOld);
    go.signal();
    go.signal();
    EXPECT_EQ(childtest::reap(pa).status, 0);
    EXPECT_EQ(childtest::reap(pb).status, 0);
    const Bytes got = omftest::read_file(out);
    EXPECT_TRUE(got == a || got == b) << got.size() << " bytes";
    EXPECT_EQ(names_in(d), std::vector<std::string>{"prog.lnk"});
}

// ---------------------------------------------------------------- the temporary's name

TEST(TemporaryName, BesideTheOutputNamedAfterIt) {
    const std::string d = omftest::temp_dir("temp-name");
    const std::string out = d + "/prog.lnk";
    zsys::File f;
    ASSERT_TRUE(f.create(out));
    EXPECT_EQ(f.temporary(), temporary_of(out, ::getpid()));
    EXPECT_EQ(zsys::live_temporaries(), 1u);
    f.discard();
    EXPECT_EQ(zsys::live_temporaries(), 0u);

    // A leftover of that name (a killed run of the same number) is kept and
    // another name taken.
    omftest::write_file(temporary_of(out, ::getpid()), kOld);
    ASSERT_TRUE(f.create(out));
    EXPECT_EQ(f.temporary(), out + "." + std::to_string(static_cast<long>(::getpid())) + ".1.tmp");
    ASSERT_TRUE(f.write(kNew.data(), 10));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(omftest::read_file(temporary_of(out, ::getpid())), kOld);

    // A name of 250 characters: the temporary's is cut to the longest a
    // folder entry may be.
    const std::string long_out = d + "/" + std::string(250, 'n');
    ASSERT_TRUE(f.create(long_out));
    EXPECT_EQ(fs::path(f.temporary()).filename().string().size(), 255u);
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(fs::exists(long_out));
}

// An output relative to the current folder is found by the cleanup after
// the folder changes.
TEST(TemporaryName, RelativeOutputIsCleanedUpAfterAChangeOfFolder) {
    robust::Watchdog w;
    const std::string d = omftest::temp_dir("temp-relative");
    fs::create_directory(d + "/elsewhere");
    childtest::Pipe ready, hold;
    const pid_t pid = childtest::spawn([&] {
        zsys::install_signal_cleanup();
        if (::chdir(d.c_str()) != 0) return 1;
        zsys::File f;
        if (!f.create("rel.lnk") || !f.write(kNew.data(), 100)) return 2;
        if (::chdir("elsewhere") != 0) return 3;
        ready.signal();
        hold.wait();
        return 4;
    });
    ready.close_wr();
    ASSERT_TRUE(ready.wait());
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(childtest::reap(pid).signal, SIGTERM);
    EXPECT_EQ(names_in(d), std::vector<std::string>{"elsewhere"});
}

// ---------------------------------------------------------------- the program's own temporaries

TEST(OwnTemporary, InTheTableUntilRenamedOrRemoved) {
    const std::string d = omftest::temp_dir("own-temporary");
    zsys::File f;
    ASSERT_TRUE(f.create_new(d + "/tempomf.$$$"));
    EXPECT_FALSE(f.created_regular());
    EXPECT_EQ(zsys::live_temporaries(), 1u);
    // Only when no file of that name exists.
    zsys::File g;
    EXPECT_FALSE(g.create_new(d + "/tempomf.$$$"));
    EXPECT_EQ(g.error(), EEXIST);
    ASSERT_TRUE(f.write(kNew.data(), 100));
    EXPECT_TRUE(f.close());
    // Closed, it stays where it is, and in the table.
    EXPECT_TRUE(fs::exists(d + "/tempomf.$$$"));
    EXPECT_EQ(zsys::live_temporaries(), 1u);
    EXPECT_TRUE(f.rename_over(d + "/out.omf"));
    EXPECT_EQ(zsys::live_temporaries(), 0u);
    EXPECT_EQ(names_in(d), std::vector<std::string>{"out.omf"});

    ASSERT_TRUE(f.create_new(d + "/tempomf1.$$$"));
    ASSERT_TRUE(g.create_new(d + "/tempomf2.$$$"));
    EXPECT_EQ(zsys::live_temporaries(), 2u);
    {
        zsys::File dropped(std::move(f));
    }
    // Destroyed, it stays too: the program removes it.
    EXPECT_TRUE(fs::exists(d + "/tempomf1.$$$"));
    EXPECT_TRUE(zsys::remove_file(d + "/tempomf1.$$$"));
    EXPECT_TRUE(zsys::remove_file(d + "/tempomf2.$$$"));
    EXPECT_EQ(zsys::live_temporaries(), 0u);
    g.close();
    EXPECT_FALSE(zsys::rename_temporary(d + "/tempomf2.$$$", d + "/out.omf"));
    EXPECT_EQ(names_in(d), std::vector<std::string>{"out.omf"});
}

// Files of the program's own renamed behind the table's back (by the
// system's rename) do not fill it: a later temporary is still removed by a
// signal, and the renamed files stay.
TEST(OwnTemporary, RenamedBehindTheTablesBackMakeRoom) {
    robust::Watchdog w;
    const std::string d = omftest::temp_dir("own-stale");
    childtest::Pipe ready, hold;
    const pid_t pid = childtest::spawn([&] {
        zsys::install_signal_cleanup();
        for (int i = 0; i < 50; ++i) {
            zsys::File f;
            const std::string t = d + "/tempomf" + std::to_string(i) + ".$$$";
            if (!f.create_new(t) || !f.close()) return 1;
            if (std::rename(t.c_str(), (d + "/kept" + std::to_string(i)).c_str()) != 0) return 2;
        }
        zsys::File last;
        if (!last.create_new(d + "/tempomf.$$$")) return 3;
        zsys::File out;
        if (!out.create(d + "/prog.lnk")) return 4;
        ready.signal();
        hold.wait();
        return 5;
    });
    ready.close_wr();
    ASSERT_TRUE(ready.wait());
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(childtest::reap(pid).signal, SIGTERM);
    const std::vector<std::string> names = names_in(d);
    EXPECT_EQ(names.size(), 50u);
    EXPECT_TRUE(std::all_of(names.begin(), names.end(), [](const std::string& n) { return n.rfind("kept", 0) == 0; }));
}

// ---------------------------------------------------------------- FIFOs, devices, links

TEST(SpecialOutputs, FifoIsWrittenAsItIs) {
    robust::Watchdog w;
    const std::string d = omftest::temp_dir("out-fifo");
    const std::string fifo = d + "/prog.lnk";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    for (bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "discarded" : "closed");
        zsys::File f;
        ASSERT_TRUE(f.create(fifo));
        EXPECT_FALSE(f.created_regular());
        EXPECT_EQ(f.temporary(), "");
        EXPECT_EQ(zsys::live_temporaries(), 0u);
        EXPECT_EQ(f.target_id(), zsys::file_id(fifo));
        ASSERT_TRUE(f.write(kNew.data(), 4000));
        if (discard) {
            f.discard();
        } else {
            EXPECT_TRUE(f.close());
        }
        Bytes got(8000);
        EXPECT_EQ(::read(rd, got.data(), got.size()), 4000);
        got.resize(4000);
        EXPECT_EQ(got, Bytes(kNew.begin(), kNew.begin() + 4000));
        EXPECT_TRUE(fs::is_fifo(fifo));
        EXPECT_EQ(names_in(d), std::vector<std::string>{"prog.lnk"});
    }
    ::close(rd);
}

// A link of the system's own whose text is no path of the file (here
// /dev/stdout on a file) is written as it is, never replaced beside it.
TEST(SpecialOutputs, StandardOutputOnAFileIsWrittenAsItIs) {
    const std::string d = omftest::temp_dir("out-stdout");
    const std::string captured = d + "/captured";
    const childtest::Ended e = childtest::run_captured([&] {
        const int fd = ::open(captured.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::chdir(d.c_str()) != 0) return 1;
        zsys::File f;
        if (!f.create("/dev/stdout")) return 2;
        if (f.created_regular()) return 3;
        if (!f.write("through\n", 8)) return 4;
        return f.close() ? 0 : 5;
    });
    ASSERT_TRUE(e.exited);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(names_in(d), std::vector<std::string>{"captured"});
    const Bytes got = omftest::read_file(captured);
    EXPECT_EQ(std::string(got.begin(), got.end()), "through\n");
}

TEST(SpecialOutputs, DeviceFailureIsTheWritesOwn) {
    zsys::File f;
    ASSERT_TRUE(f.create("/dev/full"));
    EXPECT_FALSE(f.write(kNew.data(), 10));
    EXPECT_EQ(f.error(), ENOSPC);
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(SpecialOutputs, FolderIsRefused) {
    const std::string d = omftest::temp_dir("out-folder");
    zsys::File f;
    EXPECT_FALSE(f.create(d));
    EXPECT_EQ(f.error(), EISDIR);
    EXPECT_FALSE(f.create(d + "/missing/prog.lnk"));
    EXPECT_EQ(f.error(), ENOENT);
    EXPECT_FALSE(f.create(""));
    EXPECT_TRUE(fs::is_empty(d));
}

// An output that is a symbolic link is written through it: the file the
// link ends at is replaced in its own folder, and the link stays a link.
struct LinkCase {
    const char* name;
    const char* link;       // the link's content, from the "links" folder
    bool target_exists;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

const LinkCase kLinkCases[] = {
    {"AbsoluteToAFile", "", true},   // "" stands for the target's absolute name
    {"RelativeToAFile", "../files/prog.lnk", true},
    {"ChainToAFile", "hop", true},   // prog.lnk -> hop -> ../files/prog.lnk
    {"Dangling", "../files/prog.lnk", false},
};

class LinkedOutput : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override {
        const LinkCase& c = GetParam();
        d_ = omftest::temp_dir(std::string("out-link-") + c.name);
        fs::create_directory(d_ + "/links");
        fs::create_directory(d_ + "/files");
        target_ = d_ + "/files/prog.lnk";
        link_ = d_ + "/links/prog.lnk";
        if (c.target_exists) omftest::write_file(target_, kOld);
        const std::string to = *c.link ? c.link : target_;
        if (to == "hop") {
            fs::create_symlink("hop", link_);
            fs::create_symlink("../files/prog.lnk", d_ + "/links/hop");
        } else {
            fs::create_symlink(to, link_);
        }
        links_before_ = names_in(d_ + "/links");
    }
    void expect_link_kept() {
        EXPECT_TRUE(fs::is_symlink(link_));
        EXPECT_EQ(names_in(d_ + "/links"), links_before_);
    }
    std::string d_, target_, link_;
    std::vector<std::string> links_before_;
};

TEST_P(LinkedOutput, TheLinksTargetIsReplaced) {
    zsys::File f;
    ASSERT_TRUE(f.create(link_));
    EXPECT_TRUE(fs::equivalent(fs::path(f.temporary()).parent_path(), d_ + "/files")) << f.temporary();
    EXPECT_EQ(f.name(), link_);
    ASSERT_TRUE(f.write(kNew.data(), kNew.size()));
    EXPECT_TRUE(f.close());
    expect_link_kept();
    EXPECT_EQ(omftest::read_file(target_), kNew);
    EXPECT_EQ(names_in(d_ + "/files"), std::vector<std::string>{"prog.lnk"});
}

TEST_P(LinkedOutput, DiscardedLeavesTheTarget) {
    zsys::File f;
    ASSERT_TRUE(f.create(link_));
    ASSERT_TRUE(f.write(kNew.data(), kNew.size()));
    f.discard();
    expect_link_kept();
    if (GetParam().target_exists) {
        EXPECT_EQ(omftest::read_file(target_), kOld);
        EXPECT_EQ(names_in(d_ + "/files"), std::vector<std::string>{"prog.lnk"});
    } else {
        EXPECT_TRUE(fs::is_empty(d_ + "/files"));
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkedOutput, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinkedOutputLoop, LinkLoopIsRefused) {
    const std::string d = omftest::temp_dir("out-link-loop");
    fs::create_symlink("b", d + "/a");
    fs::create_symlink("a", d + "/b");
    zsys::File f;
    EXPECT_FALSE(f.create(d + "/a"));
    EXPECT_EQ(f.error(), ELOOP);
    EXPECT_EQ(names_in(d), (std::vector<std::string>{"a", "b"}));
}

// ---------------------------------------------------------------- permissions

// A file that may not be written is not replaced (as it could not be
// rewritten), and a folder that takes no new file takes no output.
TEST(OutputPermissions, ReadOnlyFileAndFolderAreRefused) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const std::string d = omftest::temp_dir("out-readonly");
    omftest::write_file(d + "/ro.lnk", kOld);
    ASSERT_EQ(::chmod((d + "/ro.lnk").c_str(), 0444), 0);
    zsys::File f;
    EXPECT_FALSE(f.create(d + "/ro.lnk"));
    EXPECT_EQ(f.error(), EACCES);
    fs::create_directory(d + "/closed");
    omftest::write_file(d + "/closed/old.lnk", kOld);
    ASSERT_EQ(::chmod((d + "/closed").c_str(), 0555), 0);
    EXPECT_FALSE(f.create(d + "/closed/new.lnk"));
    EXPECT_FALSE(f.create(d + "/closed/old.lnk"));
    EXPECT_EQ(f.error(), EACCES);
    ::chmod((d + "/closed").c_str(), 0755);
    EXPECT_EQ(omftest::read_file(d + "/ro.lnk"), kOld);
    EXPECT_EQ(omftest::read_file(d + "/closed/old.lnk"), kOld);
    EXPECT_EQ(names_in(d + "/closed"), std::vector<std::string>{"old.lnk"});
}

// The superuser replacing another user's file gives the new one to that
// user.
TEST(OutputPermissions, ReplacedFileKeepsItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser gives files away";
    const std::string d = omftest::temp_dir("out-owner");
    const std::string path = d + "/theirs.lnk";
    omftest::write_file(path, kOld);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    zsys::File f;
    ASSERT_TRUE(f.create(path));
    ASSERT_TRUE(f.write(kNew.data(), 100));
    ASSERT_TRUE(f.close());
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

TEST(OutputPermissions, ReplacedFileKeepsItsBitsNewFileTakesTheUmask) {
    const std::string d = omftest::temp_dir("out-modes");
    const mode_t mask = ::umask(027);
    struct Case {
        const char* name;
        int old_mode;   // -1: no file before
        unsigned want;
    };
    const Case cases[] = {
        {"new.lnk", -1, 0640},
        {"private.lnk", 0600, 0600},
        {"shared.lnk", 0664, 0664},
        {"exec.lnk", 0755, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = d + "/" + c.name;
        if (c.old_mode >= 0) {
            omftest::write_file(path, kOld);
            ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.old_mode)), 0);
        }
        zsys::File f;
        ASSERT_TRUE(f.create(path));
        ASSERT_TRUE(f.write(kNew.data(), 100));
        ASSERT_TRUE(f.close());
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want);
    }
    ::umask(mask);
}

}  // namespace
