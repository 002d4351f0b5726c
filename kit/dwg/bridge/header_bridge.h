// The header variables the database keeps, each named once beside the field of the DWG model's
// header that holds it, and run in both directions (bridge.h).
#pragma once

#include "kit/dwg/format/dwg_model.h"
#include "kit/header.h"
#include "kit/version.h"

#include <array>
#include <utility>

namespace kit::dwg {

// The arrow blocks the header names: by name in the database (and in R14 files), by their block
// records in the files of R2000 and later.
inline constexpr std::array<std::pair<const char*, Handle HeaderVars::*>, 4> kArrowBlocks{{
    {"$DIMBLK", &HeaderVars::dimblk},
    {"$DIMBLK1", &HeaderVars::dimblk1},
    {"$DIMBLK2", &HeaderVars::dimblk2},
    {"$DIMLDRBLK", &HeaderVars::dimldrblk},
}};

// The model's header variables from the database's.
void header_to_model(const kit::HeaderVariables& h, HeaderVars& hv);
// The database's header variables from those of a file of version `v`: the variables the version
// does not hold keep the database's values.
void header_to_database(const HeaderVars& hv, kit::Version v, kit::HeaderVariables& h);

}  // namespace kit::dwg
