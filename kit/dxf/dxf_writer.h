// ASCII DXF writer for every version the kit knows.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "kit/database.h"
#include "kit/version.h"

namespace kit::dxf {

// Writes the database as ASCII DXF of that version to an open stream. Throws kit::Error
// (FileError) when the stream reports a write error.
// `cancelled`, when given, is asked at every block of about a megabyte written: once it says true
// the write ends with kit::Error (Cancelled).
void write(const Database& db, Version version, std::FILE* out, const std::function<bool()>& cancelled = {});

// Formats a real locale-independently with the fewest digits that read back to the same double,
// always with a decimal point or an exponent ("1.0", "0.1", "1e+20").
std::string format_real(double v);

}  // namespace kit::dxf
