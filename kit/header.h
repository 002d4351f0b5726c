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

// The moment `t` as a drawing stores dates ($TDCREATE, $TDUPDATE): a Julian date of the local
// time, whole days plus the fraction of the day.
double julian_date_of(std::time_t t);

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

 private:
  std::vector<HeaderVariable> vars_;
};

}  // namespace kit
