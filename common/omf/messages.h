// Numbered messages: the message tables of both programs, the reporter,
// the warning queue and the fatal exits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "common/omf/flavor.h"
#include "common/omf/printline.h"
#include "common/sysio.h"

namespace zc {

// Message numbers by name, in the order of each program's table.
namespace lm {  // linker
enum Msg : int {
    kIoErrorInput = 1, kIoErrorPrint, kIoErrorOutput, kConsoleIo, kInputPhase, kChecksum, kCommandInput,
    kSegCombination, kTypeMismatch, kDifferentValue, kNoMemory, kUnresolved, kImproperFixup, kGroupEnlarged,
    kKestor, kStackOverflow, kSegOverflow, kImproperStart, kTypeTooLong, kNoSuchGroup, kRenameError, kSyntax,
    kBadObject, kCannotFindModule, kExtraStart, kNotObject, kOsInterface, kPossibleOverlap, kGroupBadExternal,
    kLibWithPubonly, kOffsetUnderflow, kExtraRegint, kOverlayControl, kTooManyOverlays, kSameOverlayName,
    kOverlayConstruction, kRootPublics, kOverlappingGroups, kGroupNotInInput, kSegNotInGroup, kSegNotInInput,
    kDecreasingSize, kSegSizeOverflow, kSegSizeUnderflow, kMaxBelowMin, kSegsizeControl, kGroupNoSegments,
    kGroupOver64K, kGroupMaxOver64K, kTwoMemorySegs, kMemoryNotHighest, kOffsetFixupOverflow, kLowByteOverflow,
    kOrderControl, kIllegalFixup, kDataOutsideSegment, kDynamicStorage, kNoStartAddress, kRootIoError,
    kOutputIsInput, kRootNotObject, kAssumerootNoOverlays, kBadAlignment, kPublicsNotSorted, kExternalDeclaration,
    kCsIpNotInit, kSsSpNotInit, kDsNotInit, kOverlappingData, kInitcodeWithBind, kTooManyMain, kRegintExists,
    kInitcodeWithOverlays, kPrintIsInput, kPrintIsOutput, kSegBaseDiffers, kGroupOffsetDiffers,
    kNearHugeConflict, kNearSizeOver64K,
};
}  // namespace lm
namespace vm {  // locator
enum Msg : int {
    kIoError = 1, kSyntax, kMissingInput, kNoMemory, kBadRecord, kBadKeyword, kOver20Bits, kNonNumeric,
    kOver16Bits, kBadSegmentName, kBadClassName, kBadInputModule, kTwoMemorySegs, kGroupByExternal,
    kPublicNotAddressable, kLocalNotAddressable, kLineNotAddressable, kGroupOver64K, kBootstrapNoStart,
    kBadName, kSegRegByExternal, kSegSizeOverflow, kSegSizeUnderflow, kBadAddressRange, kPublicNotFound,
    kDecreasingSize, kSegIsAbsolute, kPageCrossing, kOffsetFixupOverflow, kUnsolvedAt, kUnsolvedNear,
    kLowByteOverflow, kGroupNoSegments, kClassNotInInput, kSegNotInInput, kSegOverlap, kOver8086Memory,
    kMemoryNotHighest, kNoMemoryBelow, kCannotKeepOrder, kClassOutOfOrder, kSegOutOfOrder, kClassAddressTwice,
    kSegAddressTwice, kSegTwiceInOrder, kClassTwiceInOrder, kSegNotInClass, kBadCommandLine, kAlignVsAddress,
    kTokenTooLong, kReferencingOutside64K, kReferencedOutside64K, kCannotPlaceClass, kDataOutsideSegment,
    kUndefinableAddress, kSegInReserve, kBadGroupName, kGroupNotInInput, kGroupAddressTwice, kNot32KNear,
    kOverlayError, kCsIpNotInit, kSsSpNotInit, kDsNotInit, kOrderNotKept, kNoStartAddress,
};
}  // namespace vm

// One argument value of a message.  The linker passes names only; the
// locator also line numbers and addresses.  Values are copied, so they stay
// valid however long the warning queue keeps them.
struct MsgArg {
    enum Kind { Missing, Name, Number, Address } kind = Missing;
    std::string name;
    std::uint32_t value = 0;
    static MsgArg nm(std::string_view s) { MsgArg a; a.kind = Name; a.name = std::string(s); return a; }
    static MsgArg num(std::uint32_t v) { MsgArg a; a.kind = Number; a.value = v; return a; }
    static MsgArg addr(std::uint32_t v) { MsgArg a; a.kind = Address; a.value = v; return a; }
    static MsgArg none() { return MsgArg{}; }
};

struct QueuedWarning {
    int number;
    std::vector<MsgArg> args;
};

class Messages {
public:
    Messages(Flavor f, zsys::Console& con, PrintLine& prn);

    // Shows message n with its values.  A warning is queued and returns (at
    // once when suppressed); an error closes the files (through
    // `close_files`), writes the queue and the error into the print file
    // when one is open and throws zsys::ExitRun (linker 2, locator 1).
    void report(int n, std::vector<MsgArg> args = {});
    [[noreturn]] void error(int n, std::vector<MsgArg> args = {});

    // Syntax error in a command text: the character at `scan_pos` becomes
    // "#" and the text up to it is the message's value.  Never returns.
    [[noreturn]] void syntax_err(int n, std::string_view cmd_text, std::size_t scan_pos);

    // Linker file-error exit (kind: which file, one of IoFile).
    enum IoFile : int { kIoInput = 1, kIoPrint = 2, kIoOutput = 3 };
    [[noreturn]] void io_fatal(int kind, std::string_view file);

    // Ends the run at once with `status` after `text` on the console and
    // the files closed, without the print-file copy (memory, write and
    // close failures, withdrawn controls).
    [[noreturn]] void fatal_text(std::string_view text, int status);

    // Console and print-file forms of one message.
    void show_error(int n, const std::vector<MsgArg>& args);
    void prt_error(int n, const std::vector<MsgArg>& args);
    // At the normal end of a run: the queued warnings into the print file.
    void prt_warnings();

    std::string err_text(int n) const;
    bool is_warning(int n) const;
    int message_count() const;
    const std::vector<QueuedWarning>& warnings() const { return warn_list_; }

    // Program hooks.
    std::function<bool(int)> warn_on;             // warning shown? (default: all)
    std::function<void()> close_files;            // closes input and output
    // Linker, message 23: the current record type and input position.
    std::function<std::pair<std::uint8_t, std::uint32_t>()> record_context;

private:
    Flavor flavor_;
    zsys::Console& con_;
    PrintLine& prn_;
    std::vector<QueuedWarning> warn_list_;
};

// The line that names a file whose write failed, after the write-error
// text: the linker's FILE label (the locator, whose messages have no file
// label, "File:  "), the name and why ("  FILE:  p.lnk (No space left on
// device)").
std::string failed_file_line(Flavor f, const std::string& name, int err);

}  // namespace zc
