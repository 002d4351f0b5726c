// Turns the kit's database into the DWG model, keeping every handle, owner and reference the
// database holds, and encodes DWG files of it.
#pragma once

#include "kit/database.h"
#include "kit/dwg/format/dwg_model.h"
#include "kit/version.h"

#include <cstdint>
#include <vector>

namespace kit::dwg {

// The model of the database as a file of `version` holds it: objects the version does not carry
// are left out, with every reference to them; colours become colour indices where the version has
// no true colours.
Drawing from_database(const kit::Database& db, kit::Version version);

class FileOutput;

// Throws kit::Error (NotAvailable) for a version this writer cannot write.
void require_writable(kit::Version version);

// The database as a DWG file of `version`, written to out as it is made. Throws kit::Error:
// NotAvailable for a version this writer cannot write, InvalidArgument for a database it cannot
// encode, and what out throws (FileError for a file that cannot be written).
void write_database(const kit::Database& db, kit::Version version, FileOutput& out);

// The bytes of the database as a DWG file of `version`. Throws kit::Error: NotAvailable for a
// version this writer cannot write, InvalidArgument for a database it cannot encode.
std::vector<std::uint8_t> database_bytes(const kit::Database& db, kit::Version version);

}  // namespace kit::dwg
