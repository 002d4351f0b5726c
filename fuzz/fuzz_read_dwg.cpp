// Feeds arbitrary bytes to the DWG reader, as when a drawing file is opened. The seeds are the
// files the reader's unit tests write, of every version the kit writes (AC1014 to AC1027).
#include <cstddef>
#include <cstdint>
#include <span>

#include "kit/dwg/read/read_dwg.h"
#include "kit/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    // Half the inputs with the checksums checked, as a user's file is read; the other half
    // without, so that changed bytes reach the decoders behind them.
    kit::dwg::DwgReadOptions options;
    options.verify_checksums = size % 2 == 0;
    // A third in the strict reading, whose checks of where each stream ends see the same bytes.
    options.strict = size % 3 == 0;
    const kit::dwg::DwgFile file = kit::dwg::read_drawing(std::span<const std::uint8_t>(data, size), options);
    auto db = kit::dwg::to_database(file);
    // Walk what was read: a dangling handle shows up here.
    for (kit::Handle h : db->table(kit::TableKind::BlockRecord).records)
      for (const kit::Entity* e : db->entities(h)) (void)e->extents();
    (void)db->model_extents();
  } catch (const kit::Error&) {
  }
  return 0;
}
