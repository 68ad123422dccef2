// The state of one DELVOR run: controls, input and output files, the
// captured CodeView ranges and data, the public and type stores.
#pragma once

#include "debugconv/convert.h"

namespace delvor {

struct Delvor {
    CvState cv;     // CodeView conversion state (convert.h)
};

}  // namespace delvor
