// Saving a database to a file.
#pragma once

#include <functional>
#include <string>

#include "kit/database.h"
#include "kit/version.h"

namespace kit {

// Writes the database as a file of that type and version. The file is written beside the target
// under a temporary name and renamed over the target only when complete, so a failed save leaves an
// existing file as it was. Throws kit::Error (FileError, NotAvailable) on failure.
//
// `cancelled`, when given, is asked after every megabyte or so of the file: once it says true the
// save ends with kit::Error (Cancelled), the temporary goes and the target stays as it was.
void save(const Database& db, const std::string& path, FileType type, Version version,
          const std::function<bool()>& cancelled = {});

}  // namespace kit
