// Turns the kit's database into the DWG model, keeping every handle, owner and reference the
// database holds, and writes DWG files of it.
#pragma once

#include "kit/database.h"
#include "kit/dwg/dwg_model.h"
#include "kit/version.h"

#include <string>

namespace kit::dwg {

// The file version of the kit's version code.
DwgVersion dwg_version(kit::Version version);

// The model of the database as a file of `version` holds it: objects the version does not carry
// are left out, with every reference to them; colours become colour indices where the version has
// no true colours.
Drawing from_database(const kit::Database& db, DwgVersion version);

// Writes the database as a DWG file (through a temporary file renamed over `path`). Throws
// kit::Error: NotAvailable for a version this writer cannot write, FileError when the file cannot
// be written.
void save_database(const kit::Database& db, const std::string& path, kit::Version version);

}  // namespace kit::dwg
