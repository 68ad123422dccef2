// Dump tests: the "db" listing of a module's symbol and type records and
// the hex dump of its captured bytes; the dump reads only inside the
// captured bytes, whatever their lengths claim.
#include <gtest/gtest.h>

#include "dv_harness.h"
#include "support/cv_builder.h"

using namespace dvtest;
using omftest::Bytes;

namespace {

// Wraps one pair of raw CodeView byte strings in a single-module input and converts it with "db".
// Both segments are declared even when a string is empty, because the has_ flags keep their
// default; an empty one gets a zero-length SEGDEF and no PEDATA.
DvResult dump_of(const Bytes& types, const Bytes& symbols, const std::string& tag) {
    CvInput in;
    CvModule m;
    m.name = "dumped";
    m.types = types;
    m.symbols = symbols;
    in.modules.push_back(m);
    return run_dv(build_input(in), {"db"}, tag);
}

// The console text from the module header line to the end of the dump.
std::string dump_text(const DvResult& r) {
    // If either marker is missing, the whole console text comes back, so a failed comparison shows
    // what was really printed.
    auto from = r.console.find("========");
    // The symbols heading has a space before its line break and lacks "TYPES", so this finds only
    // the last heading of the dump.
    auto end = r.console.find("TYPES DATA DUMP\n");
    if (from == std::string::npos || end == std::string::npos) return r.console;
    // A warning printed after the dump is cut off. The search begins at the types heading, so the
    // listing above it cannot shorten the result.
    auto stop = r.console.find("Warning, Illegal Codeview", end);
    return r.console.substr(from, stop == std::string::npos ? std::string::npos : stop - from);
}

}  // namespace

// Compares the complete text, which pins the order of the sections: symbol listing, type listing,
// then the hex dumps of both.
TEST(DumpListing, WholeListing) {
    cvtest::Symbols s;
    // Zero length bytes are not listed one by one; a run of them gives a single line with its
    // count, here 3.
    s.raw({0, 0, 0});
    // The block's length byte is 9: kind, two words, and the name with its own length byte (1 + 2
    // + 2 + 4). With the nulls and the two-byte end record this makes 15 bytes, so the dump line
    // is padded by one column.
    s.block(0x10, 0x20, "blk").end();
    cvtest::Types t;
    // The 16-bit signed FFFE is -2 and is listed sign-extended to 32 bits, as FFFFFFFE, while the
    // hex dump keeps the stored FE FF. This record takes 10 bytes and the scalar 6, which fills
    // one dump line exactly.
    t.add(cvtest::TypeRec(0x78).num_as(cvtest::LF_S16, 0xFFFE).idx(0x81));
    t.scalar(16);
    auto r = dump_of(t.data, s.data, "whole");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(dump_text(r),
              "========================================\n"
              "Module : dumped\n"
              "\n\nSymbols Data Records\n"
              "\n\n**** NULL RECORDS **** = 3\n"
              "\nBlock Start :\n\tOffset in code seg : 10 00\n\tBlock Length : 20 00\n\tBlock Name : blk\n"
              "\nBlock, Procedure, or 'With' end\n"
              "\nTypes Data Records\n"
              "\nType Index 0200  Linkage 01  Length 0007\n"
              "Array\n\tLength : FFFFFFFE\n\tElement Type : 0081\n"
              "\nType Index 0201  Linkage 01  Length 0003\n"
              "Type :\t7B\n\t10 7D "
              "\nSYMBOLS DATA DUMP \n"
              "\n00 00 00 09 00 10 00 20 00 03 62 6C 6B 01 02    \t....... ..blk.. "
              "\n\nTYPES DATA DUMP\n"
              "\n01 07 00 78 89 FE FF 83 81 00 01 03 00 7B 10 7D \t...x.........{.}");
}

TEST(DumpListing, SecondHexLineIsPadded) {
    // Twenty bytes, 41 to 54, give one full line of 16 and a second of 4, whose 12 missing columns
    // must be blank in both the hex and the text part. The first byte also claims a 65-byte
    // record, yet the run still succeeds.
    Bytes sym = omftest::ramp(20, 0x41);
    auto r = dump_of({}, sym, "pad");
    EXPECT_EQ(r.status, 0);
    auto text = dump_text(r);
    EXPECT_NE(text.find("\nSYMBOLS DATA DUMP \n\n41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 \tABCDEFGHIJKLMNOP"
                        "\n51 52 53 54                                     \tQRST            \n\nTYPES DATA DUMP\n"),
              std::string::npos)
        << text;
    // No types: only the heading.
    EXPECT_EQ(text.substr(text.size() - 18), "\n\nTYPES DATA DUMP\n");
}

// Each symbol kind's lines, and the unrecognized form with its line breaks.
TEST(DumpListing, SymbolKinds) {
    cvtest::Symbols s;
    // Words in symbol records are listed as stored, low byte first, so 0x1234 appears as "34 12";
    // the type listing prints its indexes as whole numbers instead.
    s.proc(0x1234, 0x0201, 0x40, true, "fn");
    s.bprel(0xFFFC, 0x81, "v");
    s.local(0x10, 0x2000, 0x82, "g");
    s.label(0x22, true, "L");
    s.with(0x30, 0x40, "w");
    s.reg(0x81, 5, "rx");
    s.constant(0x81, "42", "k");
    s.end();
    // The printed length 19 counts the kind byte plus these 18. The line break falls after the
    // seventeenth byte, leaving 12 alone on the next line.
    s.rec(9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    auto r = dump_of({}, s.data, "kinds");
    std::string text = dump_text(r);
    // Each piece is searched for on its own, so the order of the records is not checked, and the
    // value after "Debug Start" is left open.
    for (const char* want :
         {"\nProcedure Start :\n\tCode Offset : 34 12\n\tType Index : 01 02\n\tProcedure Length : 40 00\n"
          "\tDebug Start : ",
          "\tReserved : 00 00\n\tNear/Far : 01\n\tName : fn\n",
          "\nBP Relative Symbol :\n\tOffset : FC FF\n\tType Index : 81 00\n\tName : v\n",
          "\nLocal Data Symbol :\n\tOffset : 10 00\n\tSegment : 00 20\n\tType Index : 82 00\n\tSymbol Name : g\n",
          "\nCode Label :\n\tOffset : 22 00\n\tNear/Far : 01\n",
          "\tName : L\nWith Start Symbol :\n\tOffset in Code Seg. : 30 00\n\tlength : 40 00\n\tValue : w\n",
          "\nRegister Symbol :\n\tType Index : 81 00\n\tRegister : 05\n\tSymbol Name : rx\n",
          "\nConstant Symbol :\n\tType Index : 81 00\n\tValue : 42\n\tName : k\n",
          "!!!! UNRECOGNIZED SYMBOL TYPE !!!!\nLength = 19 Symbol = 9\n"
          "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 \n12 \n"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n---\n" << text;
}

// The type leaves' forms; an unknown model ends the listing of the module.
TEST(DumpListing, TypeForms) {
    cvtest::Types t;
    t.bitfield(3, cvtest::CV_UNSIGNED, 5);
    t.add(cvtest::TypeRec(0x5D).idx(0x200).name("nt"));
    t.label(cvtest::CV_FAR);
    // Type indexes count up from 0x200, so 0x203 is this procedure's own index rather than a
    // parameter list. The listing prints such references without checking what they point at.
    t.procedure(0x81, cvtest::CV_PLM_SHORT, 2, 0x203);
    t.structure(32, 2, 0x205, 0x206, "tag", cvtest::CV_PACKED);
    t.pointer(cvtest::CV_HUGE, 0x200);
    t.type_list({0x81, 0x200});
    t.name_list({{"a", 0}, {"b", 2}});
    // A null leaf standing alone is listed plainly; the next record adds a byte behind the same
    // leaf, which brings the warning and a raw byte listing.
    t.null_leaf();
    t.add(cvtest::TypeRec(0x80).b(0x11));
    t.pointer(0x99, 0x200);
    // This record must not be listed: the last expected piece has the symbols heading directly
    // after the bad pointer's error.
    t.scalar(8);
    auto r = dump_of(t.data, {}, "types");
    std::string text = dump_text(r);
    for (const char* want :
         {"Bit Field\n\tLength in Bits : 0003\tBasic Type is Unsigned Integer\n\tBit Position (from bit 0) : 05\n",
          "New Type\n\tType Index : 0200\n\tName : nt\n", "Label\n\tNil : 80\n\tFar\n",
          "Procedure\n\tnil = 80\n\tReturn Value Type Index : 0081\n\tCalling Convention : PLM Short\n"
          "\tNumber of Parameters : 0002\n\tParameter Type List Index : 0203\n",
          "Structure\n\tLength : 0020\n\tCount : 0002\n\tType List Index : 0205\n"
          "\tNames & Offset List Index : 0206\n\tTag Name : tag\n\tStructure is Packed\n",
          "Pointer\n\tModel : HUGE\n\tObject Type Index : 0200\n",
          "List\n\tType Index : 0081\n\tType Index : 0200\n",
          "List\n    Name : a \n\tOffset : 0000 \n    Name : b \n\tOffset : 0002 \n",
          "Null Leaf\n\nType Index", "Null Leaf\nWarning, Unexpected Null Type Format\nType :\t80\n\t11 ",
          "Pointer\n\tError, Incorrect Model\n\nSYMBOLS DATA DUMP"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n---\n" << text;
}

// Lengths that claim more than the captured bytes hold, and leaves of the
// wrong kind, print their lines and read nothing past the data.
TEST(DumpListing, BoundedByTheCapturedBytes) {
    // Only the bytes 79 and 85 follow the claimed length of 7FFF. The structure's lines still run
    // to the last index, which prints as 0000.
    Bytes types{0x01, 0xFF, 0x7F, 0x79, 0x85};           // structure, length far past the end
    // The first record spans six bytes, its length byte included, so the second starts at 0F and
    // has just its kind byte behind it.
    Bytes symbols{0x05, 0x01, 0x02, 0x30, 0x31, 0x20, 0x0F, 0x00};  // a short procedure, then a block cut off
    auto r = dump_of(types, symbols, "bounded");
    EXPECT_EQ(r.status, 0) << r.console;
    std::string text = dump_text(r);
    EXPECT_NE(text.find("\nType Index 0200  Linkage 01  Length 7FFF\nStructure\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tNames & Offset List Index : 0000\n\nSYMBOLS DATA DUMP"), std::string::npos) << text;
    // The second record claims 15 bytes where 1 is left: its fields read as 0.
    EXPECT_NE(text.find("\nBlock Start :\n\tOffset in code seg : 00 00\n\tBlock Length : 00 00\n\tBlock Name : \n"),
              std::string::npos)
        << text;

    cvtest::Types t;
    // Byte 90 stands where the index leaf 83 belongs. The parameter count before it is still read
    // as 1, and the list index prints as 0000 after the error.
    t.add(cvtest::TypeRec(0x75).b(0).idx(0x81).b(0x63).num(1).b(0x90));
    t.add(cvtest::TypeRec(0x72).b(0).b(0x74));
    // Neither the index nor the name has its expected leaf, so both errors appear, with 0000 and
    // an empty name.
    t.add(cvtest::TypeRec(0x5D).b(0x84).b(0x33));
    auto r2 = dump_of(t.data, {}, "leaves");
    std::string t2 = dump_text(r2);
    EXPECT_NE(t2.find("\tCalling Convention : C Short\n\tNumber of Parameters : 0001\n"
                      "Error, Expecting Index Leaf\n\tParameter Type List Index : 0000\n"),
              std::string::npos)
        << t2;
    // Finding the records after the faulty procedure shows that a wrong leaf does not end the
    // listing, unlike an unknown pointer model. The nil byte is printed as stored, here 00 instead
    // of the usual 80.
    EXPECT_NE(t2.find("Label\n\tNil : 00\n\tNear\n"), std::string::npos);
    EXPECT_NE(t2.find("New Type\nError, Expecting Index Leaf\n\tType Index : 0000\nError, String Leaf Expected\n\tName : \n"),
              std::string::npos)
        << t2;
}
