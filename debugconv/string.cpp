// Letter case helpers of the converter: upper-casing one character and the
// caseless comparison of control words.
#include "debugconv/delvor.h"

namespace delvor {

char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int strcmpx(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return 1;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ToUpper(a[i]) != ToUpper(b[i])) return 1;
    return 0;
}

}  // namespace delvor
