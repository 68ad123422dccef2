#include "linker/linker.h"
#include "linker/settings.h"

namespace zollink {

const std::vector<zc::Keyword>& lnk_keywords() {
    static const std::vector<zc::Keyword> k;
    return k;
}

void parse_c(Linker&, int) {}

}  // namespace zollink
