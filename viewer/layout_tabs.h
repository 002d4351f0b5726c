// Which layouts of a drawing get a tab in the viewer, in the layout dictionary's (sorted) order:
// "Model" first, then every paper layout that was set up (it has an overall viewport) or whose name
// holds "Page"; and which tab shows the active layout.
#pragma once

#include <string>
#include <vector>

#include "kit/database.h"

struct LayoutTabList {
  std::vector<std::string> names;  // "Model" first
  int active = 0;                  // index of the active layout's tab; 0 ("Model") when unlisted
};

// Throws kit::Error when the dictionary holds an entry that is not a layout.
LayoutTabList ListLayoutTabs(const kit::Database& db);
