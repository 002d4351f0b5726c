/*
 * Sets up the header variables of a new drawing and reads and writes them by name, with the date
 * and GUID helpers they need. new_imperial adds each variable with its group code, default value
 * and the first and last versions it belongs to; a name can appear more than once, with different
 * codes for different versions. Dates are Julian days, local ones shifted by the time zone's
 * offset at that moment, found through the C library's local time. set changes every variable of a
 * name, converting between the two integer widths, the getters demand the exact type, and
 * fix_clock replaces the dates and GUIDs that depend on the clock or randomness with values
 * derived from one given moment.
 */
#include "kit/header.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <stdexcept>

#include "kit/error.h"

namespace kit {

namespace {
using V = Version;
// Narrows to std::int16_t so the HeaderValue holds the 16-bit alternative that get_int16 reads and
// that set converts 32-bit values into.
constexpr std::int16_t I16(int v) { return static_cast<std::int16_t>(v); }
}  // namespace

namespace {
// Seconds east of Greenwich of the local time at `t` (0 where the zone is unknown).
long utc_offset_at(std::time_t t) {
  std::tm local{};
  // When localtime_r fails the zone is treated as universal time; tm_gmtoff is the offset,
  // positive east.
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// Whether a Julian date lies within the years 1 to 9999, where a time_t holds its moment.
bool ordinary_date(double julian) { return julian >= 1721426.0 && julian < 5373485.0; }

// Seconds from the Unix epoch to a Julian date (one that is ordinary_date), whole seconds down.
std::time_t seconds_of(double julian) {
  // Flooring rounds moments before the epoch down too: half a second before it gives -0.5, which
  // floors to -1 rather than truncating to 0.
  return static_cast<std::time_t>(std::floor((julian - kJulianDateOfUnixEpoch) * 86400.0));
}

// The GUID text of 128 bits, with the version (4) and variant (10) bits of a random GUID set.
std::string guid_text(std::uint64_t high, std::uint64_t low) {
  // The top nibble of the third group becomes 4 and the top two bits of the fourth group become
  // 10, so its first hex digit is 8, 9, A or B.
  high = (high & ~0xF000ull) | 0x4000ull;
  low = (low & ~(0xC000ull << 48)) | (0x8000ull << 48);
  // Braces, 32 hex digits and 4 dashes make 38 characters plus the terminator, within the 40.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return text;
}

// A 64-bit mix (splitmix64's finaliser) for the GUIDs of a fixed clock.
std::uint64_t mix(std::uint64_t z) {
  // Each step (adding a constant, xor with a right shift, multiplying by an odd number) can be
  // undone, so distinct inputs give distinct outputs.
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string guid_of(std::uint64_t a, std::uint64_t b) {
  // Deterministic: the same pair of words always gives the same GUID text.
  const std::uint64_t high = mix(a ^ mix(b));
  return guid_text(high, mix(high ^ b));
}
}  // namespace

double julian_date_of(std::time_t t) {
  // Local Julian date: with an offset of +3600 seconds, t = 0 gives the epoch's Julian date plus
  // 1/24.
  return kJulianDateOfUnixEpoch + (static_cast<double>(t) + static_cast<double>(utc_offset_at(t))) / 86400.0;
}

double universal_julian_date_of(std::time_t t) { return kJulianDateOfUnixEpoch + static_cast<double>(t) / 86400.0; }

double local_julian_date(double universal) {
  // Outside years 1 to 9999 no moment can be formed to look up the zone, so the date is returned
  // unshifted.
  if (!ordinary_date(universal)) return universal;
  return universal + static_cast<double>(utc_offset_at(seconds_of(universal))) / 86400.0;
}

double universal_julian_date(double local) {
  if (!ordinary_date(local)) return local;
  // The offset at the local time read as universal time, then at the moment that gives; the
  // second look settles a date near a change of the offset.
  const std::time_t as_if_universal = seconds_of(local);
  const long first = utc_offset_at(as_if_universal);
  // Example: a local time one hour after midnight in a zone now at +1 hour; the first offset is
  // taken at that time read as UTC, the second at the moment one hour earlier, which is the one
  // used if the offset changed between them.
  const long offset = utc_offset_at(as_if_universal - first);
  return local - static_cast<double>(offset) / 86400.0;
}

std::string random_guid() {
  std::uint64_t words[2] = {0, 0};
  try {
    // std::random_device may throw when the platform has no random source; the catch then fills
    // both words afresh.
    std::random_device source;
    for (std::uint64_t& w : words)
      for (int i = 0; i < 2; ++i) w = (w << 32) | static_cast<std::uint32_t>(source());
  } catch (const std::exception&) {
    // No random source: the clock to the nanosecond and a count of the GUIDs made, mixed.
    static std::atomic<std::uint64_t> made{0};
    const auto ns = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    words[0] = mix(ns ^ mix(made.fetch_add(1)));
    words[1] = mix(words[0] ^ ns);
  }
  // Both paths go through guid_text, so the version and variant bits are always set.
  return guid_text(words[0], words[1]);
}

HeaderVariables HeaderVariables::new_imperial() {
  HeaderVariables h;
  // Without version arguments a variable belongs to every version from AC1014 to kNewestVersion;
  // passing AC1014 twice, as for $DRAGMODE, limits it to AC1014 alone.
  auto add = [&h](const char* name, int code, HeaderValue v, V since = V::AC1014, V until = kNewestVersion) {
    h.add({name, code, std::move(v), since, until});
  };
  // $ACADVER, $HANDSEED, $DWGCODEPAGE and the table references are written by the writers
  // from the version and the database.
  add("$ACADMAINTVER", 70, I16(0));  // group 70 in every version up to R2013, as genuine files have it
  add("$INSBASE", 10, Point3{});
  // Minimum set above maximum, so these extents enclose nothing.
  add("$EXTMIN", 10, Point3{1e20, 1e20, 1e20});
  add("$EXTMAX", 10, Point3{-1e20, -1e20, -1e20});
  add("$LIMMIN", 10, Point2{0, 0});
  add("$LIMMAX", 10, Point2{12, 9});
  add("$ORTHOMODE", 70, I16(0));
  add("$REGENMODE", 70, I16(1));
  add("$FILLMODE", 70, I16(1));
  add("$QTEXTMODE", 70, I16(0));
  add("$MIRRTEXT", 70, I16(0));
  add("$DRAGMODE", 70, I16(2), V::AC1014, V::AC1014);
  add("$LTSCALE", 40, 1.0);
  add("$OSMODE", 70, I16(37), V::AC1014, V::AC1014);
  add("$ATTMODE", 70, I16(1));
  add("$TEXTSIZE", 40, 0.2);
  add("$TRACEWID", 40, 0.05);
  add("$CECOLOR", 62, I16(256));
  add("$CELTSCALE", 40, 1.0);
  add("$DELOBJ", 70, I16(1), V::AC1014, V::AC1014);
  add("$DISPSILH", 70, I16(0));
  add("$DIMSCALE", 40, 1.0);
  add("$DIMASZ", 40, 0.18);
  add("$DIMEXO", 40, 0.0625);
  add("$DIMDLI", 40, 0.38);
  add("$DIMRND", 40, 0.0);
  add("$DIMDLE", 40, 0.0);
  add("$DIMEXE", 40, 0.18);
  add("$DIMTP", 40, 0.0);
  add("$DIMTM", 40, 0.0);
  add("$DIMTXT", 40, 0.18);
  add("$DIMCEN", 40, 0.09);
  add("$DIMTSZ", 40, 0.0);
  add("$DIMTOL", 70, I16(0));
  add("$DIMLIM", 70, I16(0));
  add("$DIMTIH", 70, I16(1));
  add("$DIMTOH", 70, I16(1));
  add("$DIMSE1", 70, I16(0));
  add("$DIMSE2", 70, I16(0));
  add("$DIMTAD", 70, I16(0));
  add("$DIMZIN", 70, I16(0));
  add("$DIMBLK", 1, std::string());
  add("$DIMASO", 70, I16(1));
  add("$DIMSHO", 70, I16(1));
  add("$DIMPOST", 1, std::string());
  add("$DIMAPOST", 1, std::string());
  add("$DIMALT", 70, I16(0));
  add("$DIMALTD", 70, I16(2));
  add("$DIMALTF", 40, 25.4);
  add("$DIMLFAC", 40, 1.0);
  add("$DIMTOFL", 70, I16(0));
  add("$DIMTVP", 40, 0.0);
  add("$DIMTIX", 70, I16(0));
  add("$DIMSOXD", 70, I16(0));
  add("$DIMSAH", 70, I16(0));
  add("$DIMBLK1", 1, std::string());
  add("$DIMBLK2", 1, std::string());
  add("$DIMCLRD", 70, I16(0));
  add("$DIMCLRE", 70, I16(0));
  add("$DIMCLRT", 70, I16(0));
  add("$DIMTFAC", 40, 1.0);
  add("$DIMGAP", 40, 0.09);
  add("$DIMJUST", 70, I16(0));
  add("$DIMSD1", 70, I16(0));
  add("$DIMSD2", 70, I16(0));
  add("$DIMTOLJ", 70, I16(1));
  add("$DIMTZIN", 70, I16(0));
  add("$DIMALTZ", 70, I16(0));
  add("$DIMALTTZ", 70, I16(0));
  add("$DIMFIT", 70, I16(3), V::AC1014, V::AC1014);
  add("$DIMUPT", 70, I16(0));
  add("$DIMUNIT", 70, I16(2), V::AC1014, V::AC1014);
  add("$DIMDEC", 70, I16(4));
  add("$DIMTDEC", 70, I16(4));
  add("$DIMALTU", 70, I16(2));
  add("$DIMALTTD", 70, I16(2));
  add("$DIMAUNIT", 70, I16(0));
  add("$DIMADEC", 70, I16(0), V::AC1015);
  add("$DIMALTRND", 40, 0.0, V::AC1015);
  add("$DIMAZIN", 70, I16(0), V::AC1015);
  add("$DIMDSEP", 70, I16(46), V::AC1015);
  add("$DIMATFIT", 70, I16(3), V::AC1015);
  add("$DIMFRAC", 70, I16(0), V::AC1015);
  add("$DIMLDRBLK", 1, std::string(), V::AC1015);
  add("$DIMLUNIT", 70, I16(2), V::AC1015);
  add("$DIMLWD", 70, I16(-2), V::AC1015);
  add("$DIMLWE", 70, I16(-2), V::AC1015);
  add("$DIMTMOVE", 70, I16(0), V::AC1015);
  add("$DIMFXL", 40, 1.0, V::AC1021);
  add("$DIMFXLON", 70, I16(0), V::AC1021);
  add("$DIMJOGANG", 40, 0.7853981633974483, V::AC1021);
  add("$DIMTFILL", 70, I16(0), V::AC1021);
  add("$DIMTFILLCLR", 70, I16(0), V::AC1021);
  add("$DIMARCSYM", 70, I16(0), V::AC1021);
  add("$DIMLTYPE", 6, std::string(), V::AC1021);
  add("$DIMLTEX1", 6, std::string(), V::AC1021);
  add("$DIMLTEX2", 6, std::string(), V::AC1021);
  add("$DIMTXTDIRECTION", 70, I16(0), V::AC1024);
  add("$LUNITS", 70, I16(2));
  add("$LUPREC", 70, I16(4));
  add("$SKETCHINC", 40, 0.1);
  add("$FILLETRAD", 40, 0.5);
  add("$AUNITS", 70, I16(0));
  add("$AUPREC", 70, I16(0));
  add("$MENU", 1, std::string("."));
  add("$ELEVATION", 40, 0.0);
  add("$PELEVATION", 40, 0.0);
  add("$THICKNESS", 40, 0.0);
  add("$LIMCHECK", 70, I16(0));
  add("$CHAMFERA", 40, 0.0);
  add("$CHAMFERB", 40, 0.0);
  add("$CHAMFERC", 40, 1.0);
  add("$CHAMFERD", 40, 0.0);
  add("$SKPOLY", 70, I16(0));
  // A new drawing is created, and last updated, now: one moment in local and universal time.
  // Files keep dates to the millisecond, so the moment is taken to the millisecond too.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  // Example: ms = 1500 gives now = 1 second and millis = 500 / 86400000 of a day, added to both
  // the local and the universal date.
  const std::time_t now = static_cast<std::time_t>(ms / 1000);
  const double millis = static_cast<double>(ms % 1000) / 86400000.0;
  // Local and universal dates come from the same now, so they differ exactly by the zone's offset
  // at that moment.
  add("$TDCREATE", 40, julian_date_of(now) + millis);
  add("$TDUCREATE", 40, universal_julian_date_of(now) + millis, V::AC1015);
  add("$TDUPDATE", 40, julian_date_of(now) + millis);
  add("$TDUUPDATE", 40, universal_julian_date_of(now) + millis, V::AC1015);
  add("$TDINDWG", 40, 0.0);
  add("$TDUSRTIMER", 40, 0.0);
  add("$USRTIMER", 70, I16(1));
  add("$ANGBASE", 50, 0.0);
  add("$ANGDIR", 70, I16(0));
  add("$PDMODE", 70, I16(0));
  add("$PDSIZE", 40, 0.0);
  add("$PLINEWID", 40, 0.0);
  add("$COORDS", 70, I16(1), V::AC1014, V::AC1014);
  add("$SPLFRAME", 70, I16(0));
  add("$SPLINETYPE", 70, I16(6));
  add("$SPLINESEGS", 70, I16(8));
  add("$ATTDIA", 70, I16(0), V::AC1014, V::AC1014);
  add("$ATTREQ", 70, I16(1), V::AC1014, V::AC1014);
  add("$HANDLING", 70, I16(1), V::AC1014, V::AC1014);
  add("$SURFTAB1", 70, I16(6));
  add("$SURFTAB2", 70, I16(6));
  add("$SURFTYPE", 70, I16(6));
  add("$SURFU", 70, I16(6));
  add("$SURFV", 70, I16(6));
  // The UCS of model space, then that of paper space ("$P..."), with its six orthographic origins.
  for (const std::string prefix : {"$", "$P"}) {
    add((prefix + "UCSBASE").c_str(), 2, std::string(), V::AC1015);
    add((prefix + "UCSNAME").c_str(), 2, std::string());
    add((prefix + "UCSORG").c_str(), 10, Point3{});
    add((prefix + "UCSXDIR").c_str(), 10, Point3{1, 0, 0});
    add((prefix + "UCSYDIR").c_str(), 10, Point3{0, 1, 0});
    add((prefix + "UCSORTHOREF").c_str(), 2, std::string(), V::AC1015);
    add((prefix + "UCSORTHOVIEW").c_str(), 70, I16(0), V::AC1015);
    for (const char* side : {"TOP", "BOTTOM", "LEFT", "RIGHT", "FRONT", "BACK"})
      add((prefix + "UCSORG" + side).c_str(), 10, Point3{}, V::AC1015);
  }
  add("$USERI1", 70, I16(0));
  add("$USERI2", 70, I16(0));
  add("$USERI3", 70, I16(0));
  add("$USERI4", 70, I16(0));
  add("$USERI5", 70, I16(0));
  add("$USERR1", 40, 0.0);
  add("$USERR2", 40, 0.0);
  add("$USERR3", 40, 0.0);
  add("$USERR4", 40, 0.0);
  add("$USERR5", 40, 0.0);
  add("$WORLDVIEW", 70, I16(1));
  add("$SHADEDGE", 70, I16(3));
  add("$SHADEDIF", 70, I16(70));
  add("$TILEMODE", 70, I16(1));
  add("$MAXACTVP", 70, I16(64));
  add("$PINSBASE", 10, Point3{});
  add("$PLIMCHECK", 70, I16(0));
  add("$PEXTMIN", 10, Point3{1e20, 1e20, 1e20});
  add("$PEXTMAX", 10, Point3{-1e20, -1e20, -1e20});
  add("$PLIMMIN", 10, Point2{0, 0});
  add("$PLIMMAX", 10, Point2{12, 9});
  add("$UNITMODE", 70, I16(0));
  add("$VISRETAIN", 70, I16(1));
  add("$PLINEGEN", 70, I16(0));
  add("$PSLTSCALE", 70, I16(1));
  add("$TREEDEPTH", 70, I16(3020));
  add("$PICKSTYLE", 70, I16(1), V::AC1014, V::AC1014);
  add("$CMLJUST", 70, I16(0));
  add("$CMLSCALE", 40, 1.0);
  add("$PROXYGRAPHICS", 70, I16(1));
  add("$MEASUREMENT", 70, I16(0));
  add("$CELWEIGHT", 370, I16(-1), V::AC1015);
  add("$ENDCAPS", 280, I16(0), V::AC1015);
  add("$JOINSTYLE", 280, I16(0), V::AC1015);
  add("$LWDISPLAY", 290, I16(0), V::AC1015);
  add("$INSUNITS", 70, I16(1), V::AC1015);
  add("$HYPERLINKBASE", 1, std::string(), V::AC1015);
  add("$STYLESHEET", 1, std::string(), V::AC1015);
  add("$XEDIT", 290, I16(1), V::AC1015);
  add("$CEPSNTYPE", 380, I16(0), V::AC1015);
  add("$PSTYLEMODE", 290, I16(1), V::AC1015);
  // The drawing's identity, and that of this state of it.
  add("$FINGERPRINTGUID", 2, random_guid(), V::AC1015);
  add("$VERSIONGUID", 2, random_guid(), V::AC1015);
  add("$EXTNAMES", 290, I16(1), V::AC1015);
  add("$PSVPSCALE", 40, 0.0, V::AC1015);
  add("$OLESTARTUP", 290, I16(0), V::AC1015);
  add("$SORTENTS", 280, I16(127), V::AC1018);
  add("$INDEXCTL", 280, I16(0), V::AC1018);
  add("$HIDETEXT", 280, I16(1), V::AC1018);
  // A flag (group 290) until R2007; from R2010 a number (group 280), as genuine files have it.
  add("$XCLIPFRAME", 290, I16(0), V::AC1018, V::AC1021);
  add("$XCLIPFRAME", 280, I16(0), V::AC1024);
  add("$HALOGAP", 280, I16(0), V::AC1018);
  add("$OBSCOLOR", 70, I16(257), V::AC1018);
  add("$OBSLTYPE", 280, I16(0), V::AC1018);
  add("$INTERSECTIONDISPLAY", 280, I16(0), V::AC1018);
  add("$INTERSECTIONCOLOR", 70, I16(257), V::AC1018);
  add("$DIMASSOC", 280, I16(2), V::AC1018);
  add("$PROJECTNAME", 1, std::string(), V::AC1018);
  add("$CAMERADISPLAY", 290, I16(0), V::AC1021);
  add("$LENSLENGTH", 40, 50.0, V::AC1021);
  add("$CAMERAHEIGHT", 40, 0.0, V::AC1021);
  add("$STEPSPERSEC", 40, 2.0, V::AC1021);
  add("$STEPSIZE", 40, 6.0, V::AC1021);
  add("$3DDWFPREC", 40, 2.0, V::AC1021);
  add("$PSOLWIDTH", 40, 0.25, V::AC1021);
  add("$PSOLHEIGHT", 40, 4.0, V::AC1021);
  add("$LOFTANG1", 40, 1.570796326794897, V::AC1021);
  add("$LOFTANG2", 40, 1.570796326794897, V::AC1021);
  add("$LOFTMAG1", 40, 0.0, V::AC1021);
  add("$LOFTMAG2", 40, 0.0, V::AC1021);
  add("$LOFTPARAM", 70, I16(7), V::AC1021);
  add("$LOFTNORMALS", 280, I16(1), V::AC1021);
  add("$LATITUDE", 40, 37.795, V::AC1021);
  add("$LONGITUDE", 40, -122.394, V::AC1021);
  add("$NORTHDIRECTION", 40, 0.0, V::AC1021);
  add("$TIMEZONE", 70, I16(-8000), V::AC1021);
  add("$LIGHTGLYPHDISPLAY", 280, I16(1), V::AC1021);
  add("$TILEMODELIGHTSYNCH", 280, I16(1), V::AC1021);
  add("$SOLIDHIST", 280, I16(1), V::AC1021);
  add("$SHOWHIST", 280, I16(1), V::AC1021);
  add("$DWFFRAME", 280, I16(2), V::AC1021);
  add("$DGNFRAME", 280, I16(0), V::AC1021);
  add("$REALWORLDSCALE", 290, I16(1), V::AC1021);
  add("$INTERFERECOLOR", 62, I16(1), V::AC1021);
  add("$CSHADOW", 280, I16(0), V::AC1021);
  add("$SHADOWPLANELOCATION", 40, 0.0, V::AC1021);
  return h;
}

// Linear search in insertion order; for a name added twice the earlier entry is returned.
const HeaderVariable* HeaderVariables::find(const std::string& name) const {
  for (const HeaderVariable& v : vars_)
    if (v.name == name) return &v;
  return nullptr;
}

HeaderVariable* HeaderVariables::find(const std::string& name) {
  for (HeaderVariable& v : vars_)
    if (v.name == name) return &v;
  return nullptr;
}

void HeaderVariables::set(const std::string& name, const HeaderValue& value) {
  // Every variable of the name is updated, so duplicates over different versions keep one value;
  // NotFound only when none matched.
  bool any = false;
  for (HeaderVariable& v : vars_) {
    if (v.name != name) continue;
    any = true;
    HeaderValue converted = value;
    // An integer of another width is taken when it fits the variable's type.
    if (v.value.index() != value.index()) {
      if (std::holds_alternative<std::int16_t>(v.value) && std::holds_alternative<std::int32_t>(value)) {
        std::int32_t x = std::get<std::int32_t>(value);
        // 40000 is rejected here; -32768 and 32767 are taken.
        if (x < -32768 || x > 32767) throw Error(ErrorCode::InvalidArgument, name + ": value out of range");
        converted = static_cast<std::int16_t>(x);
      } else if (std::holds_alternative<std::int32_t>(v.value) && std::holds_alternative<std::int16_t>(value)) {
        converted = static_cast<std::int32_t>(std::get<std::int16_t>(value));
      } else {
        // Any other mismatch, such as a double for a 16-bit variable or a string for a point, is
        // refused.
        throw Error(ErrorCode::InvalidArgument, name + ": value of the wrong type");
      }
    }
    v.value = converted;
  }
  if (!any) throw Error(ErrorCode::NotFound, "no header variable " + name);
}

// Local dates are the universal one plus the offset in days; both GUIDs are derived from the bit
// pattern of universal, so the same moment always gives the same header.
void HeaderVariables::fix_clock(double universal, double utc_offset_days) {
  set("$TDCREATE", universal + utc_offset_days);
  set("$TDUCREATE", universal);
  set("$TDUPDATE", universal + utc_offset_days);
  set("$TDUUPDATE", universal);
  // The exact bits of the double, so moments that differ only in their last bit still give
  // different GUIDs.
  const auto bits = std::bit_cast<std::uint64_t>(universal);
  set("$FINGERPRINTGUID", guid_of(bits, 0x46494E47));
  set("$VERSIONGUID", guid_of(bits, bits));
}

namespace {
// Unlike set, no conversion between integer widths: asking for a type other than the one held
// throws WrongObject, and a missing name throws NotFound.
template <class T>
T get_as(const HeaderVariables& h, const std::string& name) {
  const HeaderVariable* v = h.find(name);
  if (!v) throw Error(ErrorCode::NotFound, "no header variable " + name);
  if (auto* p = std::get_if<T>(&v->value)) return *p;
  throw Error(ErrorCode::WrongObject, name + " holds another type");
}
}  // namespace

// Each getter delegates to get_as with the one type it returns.
std::int16_t HeaderVariables::get_int16(const std::string& name) const { return get_as<std::int16_t>(*this, name); }
double HeaderVariables::get_double(const std::string& name) const { return get_as<double>(*this, name); }
Point3 HeaderVariables::get_point3(const std::string& name) const { return get_as<Point3>(*this, name); }
Point2 HeaderVariables::get_point2(const std::string& name) const { return get_as<Point2>(*this, name); }
std::string HeaderVariables::get_string(const std::string& name) const { return get_as<std::string>(*this, name); }

}  // namespace kit
