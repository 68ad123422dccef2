// CodeView conversion: types into TYPDEF records, symbols into BLKDEF,
// BLKEND, DEBSYM and register COMENT records, unions into structures.
#pragma once

namespace delvor {

struct Delvor;

// Conversion state of a run (index map, primitive cache, ...).
struct CvState {
};

}  // namespace delvor
