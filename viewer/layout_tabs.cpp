#include "viewer/layout_tabs.h"

#include <strings.h>

LayoutTabList ListLayoutTabs(const kit::Database& db) {
  LayoutTabList out;
  out.names.push_back("Model");
  const kit::Handle dict = db.standard().layout_dict;
  const kit::Handle active_block = db.get<kit::Layout>(db.current_layout) ? db.at<kit::Layout>(db.current_layout).block_record : 0;
  for (const auto& [name, handle] : db.at<kit::Dictionary>(dict).entries) {
    const kit::Layout& layout = db.at<kit::Layout>(handle);
    if (strcasecmp(name.c_str(), "Model") == 0) continue;
    const bool set_up = layout.last_viewport != 0 && db.object(layout.last_viewport) != nullptr;
    if (name.find("Page") == std::string::npos && !set_up) continue;
    if (layout.block_record == active_block) out.active = static_cast<int>(out.names.size());
    out.names.push_back(name);
  }
  return out;
}
