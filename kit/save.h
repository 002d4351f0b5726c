// Saving a database to a file.
#pragma once

#include <string>

#include "kit/database.h"
#include "kit/version.h"

namespace kit {

// Writes the database as a file of that type and version. The file is written beside the target
// under a temporary name and renamed over the target only when complete, so a failed save leaves an
// existing file as it was. Throws kit::Error (FileError, NotAvailable) on failure.
void save(const Database& db, const std::string& path, FileType type, Version version);

}  // namespace kit
