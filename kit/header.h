// The header (system) variables of a drawing.
//
// Each variable has its DXF group code, its value and the range of file versions that carry it.
// The references to table records ($CLAYER, $CELTYPE, $TEXTSTYLE, $DIMSTYLE, $CMLSTYLE) are not
// here: they are handles held by the database (Database::current_layer and so on), which the DXF
// writer turns into names and the DWG writer writes as handles.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <variant>
#include <vector>

#include "kit/geometry.h"
#include "kit/version.h"

namespace kit {

using HeaderValue = std::variant<std::int16_t, std::int32_t, double, std::string, Point2, Point3>;

struct HeaderVariable {
  std::string name;  // with the leading '$'
  int code;          // DXF group code of the value (of x for points)
  HeaderValue value;
  Version since = Version::AC1014;
  Version until = kNewestVersion;
  bool carried_by(Version v) const { return v >= since && v <= until; }
};

// Dates as drawings store them: a Julian day number and the fraction of the day counted from
// midnight, so that 1970-01-01 00:00 is 2440588.0. $TDCREATE and $TDUPDATE hold the local time,
// their twins $TDUCREATE and $TDUUPDATE (and every date of a DWG file) the universal time.
constexpr double kJulianDateOfUnixEpoch = 2440588.0;

// The moment `t` as a Julian date of the local time.
double julian_date_of(std::time_t t);
// The moment `t` as a Julian date of the universal time.
double universal_julian_date_of(std::time_t t);
// A Julian date of the universal time in the local time of that moment, and back. A date outside
// the years 1 to 9999 (or not a number) comes back unchanged.
double local_julian_date(double universal);
double universal_julian_date(double local);

// A GUID text of the random-number form, "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}", from the
// system's random source: unique to each drawing that takes one.
std::string random_guid();

class HeaderVariables {
 public:
  // The variables of a new drawing in imperial measurement, in DXF order, created now.
  static HeaderVariables new_imperial();

  const std::vector<HeaderVariable>& all() const { return vars_; }
  const HeaderVariable* find(const std::string& name) const;
  HeaderVariable* find(const std::string& name);
  // Sets an existing variable; the value must have the variable's type (InvalidArgument
  // otherwise) and the name must exist (NotFound otherwise).
  void set(const std::string& name, const HeaderValue& value);
  // Typed reads; throw NotFound / WrongObject on a missing variable or another type.
  std::int16_t get_int16(const std::string& name) const;
  double get_double(const std::string& name) const;
  Point3 get_point3(const std::string& name) const;
  Point2 get_point2(const std::string& name) const;
  std::string get_string(const std::string& name) const;

  void add(HeaderVariable v) { vars_.push_back(std::move(v)); }

  // Fixes the drawing's clock for output that must be the same bytes at every run (tests, the
  // hash benchmarks): created and last updated at `universal` (a Julian date of the universal
  // time), the local dates `utc_offset_days` later, and the GUIDs made from that moment instead
  // of the random source.
  void fix_clock(double universal, double utc_offset_days = 0);

 private:
  std::vector<HeaderVariable> vars_;
};

}  // namespace kit
