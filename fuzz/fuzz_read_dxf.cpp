// Feeds arbitrary bytes to the DXF reader, as when a drawing file is opened.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/dxf/dxf_reader.h"
#include "kit/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    kit::dxf::ReadReport report;
    auto db = kit::dxf::read(std::string_view(reinterpret_cast<const char*>(data), size), &report);
    // Walk what was read: a dangling handle shows up here.
    for (kit::Handle h : db->table(kit::TableKind::BlockRecord).records)
      for (const kit::Entity* e : db->entities(h)) (void)e->extents();
    (void)db->model_extents();
  } catch (const kit::Error&) {
  }
  return 0;
}
