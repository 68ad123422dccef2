// The console formatter: printf-like directives of both programs' console texts.
#include "common/omf/conout.h"

#include <cstdlib>

namespace zc {

namespace {

// Digits of a magnitude in a radix of 2 to 16, most significant first.
std::string digits_of(std::uint64_t mag, unsigned radix) {
    char buf[64];
    std::size_t n = 0;
    do {
        buf[n++] = "0123456789ABCDEF"[mag % radix];
        mag /= radix;
    } while (mag != 0);
    std::string s(n, '0');
    for (std::size_t i = 0; i < n; ++i) s[i] = buf[n - 1 - i];
    return s;
}

// `bits` wide value, signed when the radix is negative.
std::string prt_value(std::int64_t raw, int bits, int radix) {
    unsigned r = static_cast<unsigned>(std::abs(radix));
    if (r < 2 || r > 16) return {};
    std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    std::uint64_t u = static_cast<std::uint64_t>(raw) & mask;
    if (radix < 0 && (u >> (bits - 1)) != 0) return "-" + digits_of((~u + 1) & mask, r);
    return digits_of(u, r);
}

int size_bits(char size) {
    switch (size) {
    case 'i': return 16;
    case 'l': return 32;
    case 'c': return 8;
    default: return 0;
    }
}

}  // namespace

std::string con_prt_int(std::int16_t v, int radix) { return prt_value(v, 16, radix); }
std::string con_prt_long(std::int32_t v, int radix) { return prt_value(v, 32, radix); }
std::string con_prt_char(std::int8_t v, int radix) { return prt_value(v, 8, radix); }

// Directives take their values in order.  A value of the wrong kind, or a
// missing one, prints nothing; the text of a value is never read as a
// format.
std::string con_format(std::string_view fmt, const std::vector<ConArg>& args) {
    std::string out;
    std::size_t next = 0;
    auto take = [&]() -> const ConArg* { return next < args.size() ? &args[next++] : nullptr; };
    std::size_t end = fmt.find('\0');
    if (end != std::string_view::npos) fmt = fmt.substr(0, end);
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        char ch = fmt[i];
        if (ch != '%') {
            out.push_back(ch);
            continue;
        }
        if (++i >= fmt.size()) break;
        char d = fmt[i];
        switch (d) {
        case 'a':
            if (const ConArg* a = take(); a && a->kind == ConArg::Int) out.push_back(static_cast<char>(a->i));
            break;
        case 'p':
            if (const ConArg* a = take(); a && a->kind == ConArg::Text)
                out.append(a->text, 0, a->text.find('\0'));
            break;
        case 'b':
            if (const ConArg* a = take(); a && a->kind == ConArg::Text) out.append(a->text);
            break;
        case 'c':
        case 'i':
        case 'l':
            if (const ConArg* a = take(); a && a->kind == ConArg::Int) out += prt_value(a->i, size_bits(d), -10);
            break;
        case 'u':
        case 'h':
        case 'o':
        case 't': {
            int radix = d == 'u' ? 10 : d == 'h' ? 16 : d == 'o' ? 8 : 2;
            int bits = 0;
            if (i + 1 < fmt.size()) bits = size_bits(fmt[++i]);
            const ConArg* a = take();
            if (bits && a && a->kind == ConArg::Int) out += prt_value(a->i, bits, radix);
            break;
        }
        default:
            take();
            break;
        }
    }
    return out;
}

void con_printf(zsys::Console& con, std::string_view fmt, const std::vector<ConArg>& args) {
    std::string text = con_format(fmt, args);
    if (!text.empty()) con.write(text);
}

}  // namespace zc
