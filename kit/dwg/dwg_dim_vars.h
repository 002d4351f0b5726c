// The run of dimension variables that the header section and every dimension style record write
// in the same order.
#pragma once

#include "kit/dwg/dwg_model.h"

namespace kit::dwg {

// The references the header section writes amid its dimension variables (R14: the text style
// after DIMALTTD; R2000: the text style and the four arrow blocks after DIMATFIT). A dimension
// style record writes its references in its handle stream instead and passes none.
struct DimInlineHandles {
    Handle text_style = 0;
    Handle leader_block = 0, arrow_block = 0, arrow_block1 = 0, arrow_block2 = 0;
};

// Writes the variables in the stream's version. Throws DwgWriteError for a value the version stores
// in a byte that does not fit one.
void write_dim_vars(BitWriter& d, const DimVars& v, const DimInlineHandles* inline_handles);

}  // namespace kit::dwg
