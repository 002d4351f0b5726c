// The header variables section of a DWG file.
#pragma once

#include "kit/dwg/dwg_model.h"

namespace kit::dwg {

// Writes the variables (not the sentinels, size or checksum) in the stream's version.
void write_header_vars(BitWriter& out, const HeaderVars& header, Handle handseed);

}  // namespace kit::dwg
