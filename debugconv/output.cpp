// The "debug" dump: a readable listing of a module's CodeView symbol and
// type records and a hex dump of its captured bytes.  Every read stays
// inside the captured bytes and the record at hand.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "debugconv/delvor.h"

namespace delvor {

namespace {

// Formats one piece of the listing and sends it to d.con. The attribute makes the compiler check
// the arguments against the format, counting d as argument 1, which is why the numbers are 2 and
// 3.
void out(Delvor& d, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void out(Delvor& d, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf returns the length the whole text would have had, not what it stored, so a longer
    // text is cut to the 511 characters that fit before the terminator. A record name is at most
    // 255 characters and fits with its label.
    d.con.write(std::string_view(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1));
}

// A record's bytes: position k from its first byte, 0 past its end.
struct View {
    const std::uint8_t* p;
    std::size_t n;
    // Reading past the end gives 0 instead of failing, so list_symbol can print the fixed fields
    // of a short record without testing each position.
    unsigned at(std::size_t k) const { return k < n ? p[k] : 0; }
    // The length-prefixed name at position k, cut at the record's end.
    std::string name(std::size_t k) const {
        if (k >= n) return {};
        std::size_t len = p[k];
        std::size_t avail = n - k - 1;
        // The length byte is data and may claim more than the record holds. With n = 10, k = 6 and
        // a length byte of 9, avail is 3 and the name keeps 3 characters.
        if (len > avail) len = avail;
        return std::string(reinterpret_cast<const char*>(p + k + 1), len);
    }
};

// Leaf readers of the listing; a wrong leaf byte prints its error line.
long get_num_leaf(Delvor& d, CvCursor& c) {
    // A byte below 0x80 is itself the value; from 0x80 up it is a tag that tells the width and
    // sign of what follows. 0x05 gives 5, while 0x88 0xFF gives -1 through the int8_t cast.
    unsigned b = c.byte();
    if (b < 0x80) return static_cast<long>(b);
    switch (b) {
    case 0x85: return static_cast<long>(c.word());
    case 0x86: {
        // The two words are read in separate statements because the operands of | have no fixed
        // order of evaluation, and the low word comes first.
        std::uint32_t lo = c.word();
        return static_cast<long>(lo | (std::uint32_t{c.word()} << 16));
    }
    case 0x88: return static_cast<std::int8_t>(c.byte());
    case 0x89: return static_cast<std::int16_t>(c.word());
    case 0x8A: {
        std::uint32_t lo = c.word();
        return static_cast<std::int32_t>(lo | (std::uint32_t{c.word()} << 16));
    }
    default: out(d, "Error, Numeric Leaf of Incorrect Type\n"); return 1;
    }
}

// Takes an index either behind the tag 0x83 as a word or as a bare byte below 0x82. On another
// leaf it prints an error and returns 0; the caller goes on with the next field.
unsigned get_ix_leaf(Delvor& d, CvCursor& c) {
    unsigned b = c.byte();
    if (b == 0x83) return c.word();
    if (b < 0x82) return b;
    out(d, "Error, Expecting Index Leaf\n");
    return 0;
}

std::string get_name_leaf(Delvor& d, CvCursor& c) {
    unsigned b = c.byte();
    if (b != 0x82) {
        out(d, "Error, String Leaf Expected\n");
        return {};
    }
    // The length is cut to the bytes left in the record, so neither the string nor the cursor runs
    // beyond it. With a wrong leaf just the tag byte is consumed, which still moves the callers'
    // while loops forward.
    std::size_t n = c.byte();
    if (n > c.left()) n = c.left();
    std::string s(reinterpret_cast<const char*>(c.data + c.pos), n);
    c.pos += n;
    return s;
}

// Narrows to 32 bits before printing with %lX. Where long has 64 bits, -1 would otherwise print as
// sixteen F digits instead of eight.
unsigned long hex32(long v) { return static_cast<unsigned long>(static_cast<std::uint32_t>(v)); }

void list_symbol(Delvor& d, const View& r) {
    // The length byte does not count itself, so the record spans positions 0 to len. A test such
    // as len >= 6 therefore asks whether the record declares a byte at position 6, where the
    // name's length byte stands.
    unsigned len = r.at(0), kind = r.at(1);
    // Prints two bytes in stored order, not as a number: the bytes 34 12 appear as "34 12".
    auto pair = [&](const char* label, std::size_t k) { out(d, "%s%02X %02X\n", label, r.at(k), r.at(k + 1)); };
    switch (kind) {
    case 0:
        out(d, "\nBlock Start :\n");
        pair("\tOffset in code seg : ", 2);
        pair("\tBlock Length : ", 4);
        if (len >= 6) out(d, "\tBlock Name : %s\n", r.name(6).c_str());
        break;
    case 1:
        out(d, "\nProcedure Start :\n");
        pair("\tCode Offset : ", 2);
        pair("\tType Index : ", 4);
        pair("\tProcedure Length : ", 6);
        pair("\tDebug Start : ", 8);
        pair("\tDebug End : ", 10);
        pair("\tReserved : ", 12);
        out(d, "\tNear/Far : %02X\n", r.at(14));
        if (len >= 15) out(d, "\tName : %s\n", r.name(15).c_str());
        break;
    case 2: out(d, "\nBlock, Procedure, or 'With' end\n"); break;
    case 4:
        out(d, "\nBP Relative Symbol :\n");
        pair("\tOffset : ", 2);
        pair("\tType Index : ", 4);
        if (len >= 6) out(d, "\tName : %s\n", r.name(6).c_str());
        break;
    case 5:
        out(d, "\nLocal Data Symbol :\n");
        pair("\tOffset : ", 2);
        pair("\tSegment : ", 4);
        pair("\tType Index : ", 6);
        if (len >= 8) out(d, "\tSymbol Name : %s\n", r.name(8).c_str());
        break;
    case 11:
        out(d, "\nCode Label :\n");
        pair("\tOffset : ", 2);
        out(d, "\tNear/Far : %02X\n", r.at(4));
        if (len >= 5) out(d, "\tName : %s", r.name(5).c_str());
        break;
    case 12:
        out(d, "\nWith Start Symbol :\n");
        pair("\tOffset in Code Seg. : ", 2);
        pair("\tlength : ", 4);
        if (len >= 6) out(d, "\tValue : %s\n", r.name(6).c_str());
        break;
    case 13:
        out(d, "\nRegister Symbol :\n");
        pair("\tType Index : ", 2);
        out(d, "\tRegister : %02X\n", r.at(4));
        if (len >= 5) out(d, "\tSymbol Name : %s\n", r.name(5).c_str());
        break;
    case 14:
        out(d, "\nConstant Symbol :\n");
        pair("\tType Index : ", 2);
        out(d, "\tValue : %s\n", r.name(4).c_str());
        // The value is itself length-prefixed at position 4, so the name's place depends on it.
        // With a value of 2 characters they fill positions 5 and 6, and the name's length byte is
        // at 5 + 2 = 7.
        out(d, "\tName : %s\n", r.name(5 + r.at(4)).c_str());
        break;
    default:
        out(d, "!!!! UNRECOGNIZED SYMBOL TYPE !!!!\n");
        out(d, "Length = %d Symbol = %d\n", static_cast<int>(len), static_cast<int>(kind));
        // Dumps what follows the length and kind bytes. The first row ends after k = 18, that is
        // 17 bytes, and the later rows hold 16.
        for (std::size_t k = 2; k <= len && k < r.n; ++k) {
            out(d, "%02X ", r.at(k));
            std::size_t num = k - 1;
            if (num >= 17 && (num - 1) % 16 == 0) out(d, "\n");
        }
        out(d, "\n");
        break;
    }
}

// Lists one non-null type record; false when the listing of the module ends.
bool list_type(Delvor& d, CvCursor& c) {
    // The leaf byte picks the layout, and each case then reads its fields from c in stored order.
    // Each read stands in its own out call, because the order in which arguments of one call are
    // evaluated is not fixed. An error line from a leaf reader does not end the listing; a false
    // return does.
    unsigned leaf = c.byte();
    // Fallback that dumps the rest of the record in rows of 16. It returns true, so an unknown
    // leaf does not stop the records after it from being listed.
    auto generic = [&] {
        out(d, "Type :\t%02X", leaf);
        for (std::size_t i = 0; c.left() > 0; ++i) {
            if (i % 16 == 0) out(d, "\n\t");
            out(d, "%02X ", c.byte());
        }
        return true;
    };
    switch (leaf) {
    case 0x5C: {
        out(d, "Bit Field\n");
        out(d, "\tLength in Bits : %04lX", hex32(get_num_leaf(d, c)));
        unsigned base = c.byte();
        if (base == 0x7C)
            out(d, "\tBasic Type is Unsigned Integer\n");
        else if (base == 0x7D)
            out(d, "\tBasic Type is Signed Integer\n");
        else {
            out(d, "\tError, Incorrect Type");
            // False makes parse_codeview return at once: later type records and a closing null
            // count are not printed.
            return false;
        }
        out(d, "\tBit Position (from bit 0) : %02X\n", c.byte());
        return true;
    }
    case 0x5D: {
        out(d, "New Type\n");
        out(d, "\tType Index : %04X\n", get_ix_leaf(d, c));
        out(d, "\tName : %s\n", get_name_leaf(d, c).c_str());
        return true;
    }
    case 0x72: {
        out(d, "Label\n");
        out(d, "\tNil : %02X\n", c.byte());
        unsigned m = c.byte();
        if (m == 0x73)
            out(d, "\tFar\n");
        else if (m == 0x74)
            out(d, "\tNear\n");
        else {
            out(d, "Error, Incorrect Model\n");
            return false;
        }
        return true;
    }
    case 0x75: {
        out(d, "Procedure\n");
        out(d, "\tnil = %02X\n", c.byte());
        out(d, "\tReturn Value Type Index : %04X\n", get_ix_leaf(d, c));
        switch (c.byte()) {
        case 0x63: out(d, "\tCalling Convention : C Short\n"); break;
        case 0x64: out(d, "\tCalling Convention : C Long\n"); break;
        case 0x73: out(d, "\tCalling Convention : PLM Long\n"); break;
        case 0x74: out(d, "\tCalling Convention : PLM Short\n"); break;
        default: out(d, "\tError, Unknown Calling Convention\n"); return false;
        }
        out(d, "\tNumber of Parameters : %04lX\n", hex32(get_num_leaf(d, c)));
        out(d, "\tParameter Type List Index : %04X\n", get_ix_leaf(d, c));
        return true;
    }
    case 0x78: {
        out(d, "Array\n");
        out(d, "\tLength : %04lX\n", hex32(get_num_leaf(d, c)));
        out(d, "\tElement Type : %04X\n", get_ix_leaf(d, c));
        // The indexing type is optional, and what remains after it is read as tag names until the
        // record is used up.
        if (c.left() > 0) out(d, "\tIndexing Method Type Index : %04X\n", get_ix_leaf(d, c));
        while (c.left() > 0) out(d, "\tTag : %s\n", get_name_leaf(d, c).c_str());
        return true;
    }
    case 0x79: {
        out(d, "Structure\n");
        out(d, "\tLength : %04lX\n", hex32(get_num_leaf(d, c)));
        out(d, "\tCount : %04lX\n", hex32(get_num_leaf(d, c)));
        out(d, "\tType List Index : %04X\n", get_ix_leaf(d, c));
        out(d, "\tNames & Offset List Index : %04X\n", get_ix_leaf(d, c));
        // A name leaf needs at least two bytes, its tag and its length. A single byte left is
        // therefore no name but the packing byte, which the loop below reads.
        if (c.left() > 1) out(d, "\tTag Name : %s\n", get_name_leaf(d, c).c_str());
        while (c.left() > 0) {
            if (c.byte() == 0x68)
                out(d, "\tStructure is Packed\n");
            else
                out(d, "\tStructure is Unpacked\n");
        }
        return true;
    }
    case 0x7A: {
        out(d, "Pointer\n");
        switch (c.byte()) {
        case 0x5E: out(d, "\tModel : HUGE\n"); break;
        case 0x73: out(d, "\tModel : FAR\n"); break;
        case 0x74: out(d, "\tModel : NEAR\n"); break;
        default: out(d, "\tError, Incorrect Model\n"); return false;
        }
        out(d, "\tObject Type Index : %04X\n", get_ix_leaf(d, c));
        while (c.left() > 0) out(d, "\tType Name : %s \n", get_name_leaf(d, c).c_str());
        return true;
    }
    case 0x7F: {
        out(d, "List\n");
        // Two kinds of list share this leaf. A first byte of 0x82 marks pairs of name and offset;
        // otherwise the record is a run of type indexes. The peek leaves the byte in place for
        // get_name_leaf.
        if (c.left() > 0 && c.peek() == 0x82) {
            while (c.left() > 0) {
                out(d, "    Name : %s \n", get_name_leaf(d, c).c_str());
                out(d, "\tOffset : %04lX \n", hex32(get_num_leaf(d, c)));
            }
        } else {
            while (c.left() > 0) out(d, "\tType Index : %04X\n", get_ix_leaf(d, c));
        }
        return true;
    }
    case 0x80:
        out(d, "Null Leaf\n");
        if (c.left() > 0) {
            out(d, "Warning, Unexpected Null Type Format\n");
            // The leaf byte is printed again by the fallback, followed by the unexpected bytes.
            return generic();
        }
        return true;
    default: return generic();
    }
}

// Writes rows of 16 bytes as hex, a tab and the same bytes as text. Each row begins with its
// newline, so the last row ends without one and empty input writes nothing.
void hex_dump(Delvor& d, const Bytes& b) {
    for (std::size_t line = 0; line < b.size(); line += 16) {
        std::string s = "\n";
        char f[8];
        for (std::size_t i = 0; i < 16; ++i) {
            if (line + i < b.size()) {
                std::snprintf(f, sizeof f, "%02X ", b[line + i]);
                s += f;
            } else {
                // Three blanks stand for each missing byte, the width of "%02X ", to keep the text
                // column aligned. For 20 bytes the second row has 4 values and 12 such gaps.
                s += "   ";
            }
        }
        s += '\t';
        for (std::size_t i = 0; i < 16; ++i) {
            if (line + i >= b.size()) {
                s += ' ';
                continue;
            }
            unsigned ch = b[line + i];
            // Bytes outside printable ASCII become a dot, so control characters in the data cannot
            // disturb the console layout.
            s += ch >= 0x20 && ch <= 0x7E ? static_cast<char>(ch) : '.';
        }
        d.con.write(s);
    }
}

}  // namespace

// Walks the symbol bytes and then the type bytes, record by record, and hands each record to
// list_symbol or list_type. Runs of null records are counted and reported as one line before the
// next real record or at the end.
void parse_codeview(Delvor& d) {
    // Symbols.
    out(d, "\n\nSymbols Data Records\n");
    const Bytes& s = d.symbols_data;
    int nulls = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        unsigned len = s[pos];
        // A zero length byte is a null record one byte long; stepping over it by hand keeps pos
        // advancing.
        if (len == 0) {
            ++nulls;
            ++pos;
            continue;
        }
        if (nulls) {
            out(d, "\n\n**** NULL RECORDS **** = %d\n", nulls);
            nulls = 0;
        }
        std::size_t avail = s.size() - pos;
        // The view covers the length byte plus len bytes, cut to what was captured. If len is 20
        // but 8 bytes remain, the view has 8, and the step of 21 below then ends the loop.
        View r{s.data() + pos, len + 1 < avail ? len + 1 : avail};
        list_symbol(d, r);
        pos += len + 1;
    }
    if (nulls) out(d, "\n\n**** NULL RECORDS **** = %d\n", nulls);

    // Types.
    out(d, "\nTypes Data Records\n");
    const Bytes& t = d.types_data;
    nulls = 0;
    // Type indexes from 512 (0x200) up name records of the module, in order. Null records do not
    // advance the number.
    unsigned index = 512;
    pos = 0;
    while (pos < t.size()) {
        std::size_t avail = t.size() - pos;
        unsigned linkage = t[pos];
        // The length is stored low byte first and its top bit is masked off: bytes 0A 80 give 10.
        // The avail test keeps the two reads inside the data.
        unsigned length = avail >= 3 ? (t[pos + 1] | (t[pos + 2] << 8)) & 0x7FFF : 0;
        // A tail shorter than the three-byte head holds no record; the break still lets a pending
        // null count be printed.
        if (avail < 3) break;
        if (length == 0) {
            ++nulls;
            pos += 3;
            continue;
        }
        if (nulls) {
            out(d, "\n\n***** Null Records ***** = %d\n", nulls);
            nulls = 0;
        }
        out(d, "\nType Index %04X  Linkage %02X  Length %04X\n", index, linkage, length);
        ++index;
        // The cursor starts at the leaf byte and ends at the declared length or at the end of the
        // captured bytes, whichever comes first.
        CvCursor c{t.data(), pos + 3, pos + 3 + (length < avail - 3 ? length : avail - 3), false};
        if (!list_type(d, c)) return;
        // Steps by the declared length, not by where the cursor stopped, so bytes a case left
        // unread do not shift the next record.
        pos += 3 + static_cast<std::size_t>(length);
    }
    if (nulls) out(d, "\n\n**** NULL RECORDS **** = %d\n", nulls);
}

// Dumps both captured areas as raw bytes, without splitting them into records.
void mod_write_codeview(Delvor& d) {
    out(d, "\nSYMBOLS DATA DUMP \n");
    hex_dump(d, d.symbols_data);
    out(d, "\n\nTYPES DATA DUMP\n");
    hex_dump(d, d.types_data);
}

}  // namespace delvor
