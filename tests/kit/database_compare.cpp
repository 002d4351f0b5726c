/*
 * Finds the first way a database read back from a file differs from the one that was written, for
 * one file version, and returns it as a message, or an empty string when nothing differs. A
 * Comparer walks the objects of both databases together in handle order, skipping any object whose
 * first version is later than the file's, and compares each matched pair field by field. It looks
 * at the header only when no object differs. All checks share out_: once a message is in it, every
 * later check does nothing, so the result is always the earliest difference found. where_ gives
 * each message its object or header prefix.
 */
#include "database_compare.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <type_traits>
#include <vector>

namespace kit_test {
namespace {

using namespace kit;

// Uppercase hexadecimal with no prefix or padding, so 0x2A prints as "2A"; 32 bytes hold any
// 64-bit value and its terminator.
std::string hex(Handle h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(h));
  return buf;
}

// Seventeen significant digits tell apart any two doubles, so values that differ only in the last
// bit never print alike in a message.
std::string show(double d) {
  std::ostringstream s;
  s.precision(17);
  s << d;
  return s.str();
}
std::string show(const Point2& p) { return "(" + show(p.x) + ", " + show(p.y) + ")"; }
std::string show(const Point3& p) { return "(" + show(p.x) + ", " + show(p.y) + ", " + show(p.z) + ")"; }
// Quotes make an empty string or trailing spaces visible in a message.
std::string show(const std::string& s) { return "\"" + s + "\""; }
std::string show(const kit::RecordName& s) { return show(s.str()); }
std::string show(bool b) { return b ? "true" : "false"; }
// Names how the colour is given; a true colour shows its rgb value in hexadecimal.
std::string show(const Color& c) {
  switch (c.method()) {
    case Color::Method::ByLayer: return "by layer";
    case Color::Method::ByBlock: return "by block";
    case Color::Method::Index: return "index " + std::to_string(c.index());
    case Color::Method::True: return "rgb " + hex(c.rgb());
  }
  // Reached only for a method value outside the four cases of the switch.
  return "?";
}
// Integers and enumerations print as their number through long long; for bool the plain show(bool)
// above is chosen over this template.
template <class T>
  requires std::is_integral_v<T> || std::is_enum_v<T>
std::string show(T v) {
  return std::to_string(static_cast<long long>(v));
}
// Only "[" has size 1, so every handle but the first gets a space before it: {0x1F, 0x20} prints
// as "[1F 20]".
std::string show(const std::vector<Handle>& hs) {
  std::string s = "[";
  for (Handle h : hs) s += (s.size() > 1 ? " " : "") + hex(h);
  return s + "]";
}
std::string show(const std::vector<double>& xs) {
  std::string s = "[";
  for (double x : xs) s += (s.size() > 1 ? " " : "") + show(x);
  return s + "]";
}
std::string show(const std::vector<Point2>& ps) {
  std::string s = "[";
  for (const Point2& p : ps) s += (s.size() > 1 ? " " : "") + show(p);
  return s + "]";
}
// std::visit calls the show overload for whichever type the header value holds, so each such type
// needs an overload here.
std::string show(const HeaderValue& v) {
  return std::visit([](const auto& x) { return show(x); }, v);
}

// Angles compare modulo a full turn: a file holds them in degrees.
bool same_angle(double a, double b) {
  // The difference is reduced to less than a full turn, and its distance to the nearer multiple of
  // a full turn is measured, so 0 and 2π match. The tolerance is 1e-12 of the larger magnitude,
  // but never below 1e-12.
  double d = std::fmod(std::fabs(a - b), 2 * kPi);
  return std::min(d, 2 * kPi - d) <= 1e-12 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// Holds references to both databases, which must outlive it; it is built and run once per
// comparison.
class Comparer {
 public:
  Comparer(const Database& a, const Database& b, Version v) : a_(a), b_(b), v_(v) {}

  // Objects come first, so a lost or changed object is reported before any header difference it
  // may have caused.
  std::string run() {
    objects();
    if (out_.empty()) header();
    return out_;
  }

 private:
  const Database& a_;
  const Database& b_;
  Version v_;
  std::string out_;
  // Prefix for messages, set by header() and by object() before their checks.
  std::string where_;

  // Versions compare by their order, so AC1015 and every later version count as 2000 or later, and
  // AC1018 and later as 2004 or later.
  bool r2000() const { return v_ >= Version::AC1015; }
  bool r2004() const { return v_ >= Version::AC1018; }

  // Keeps only the first difference: once out_ holds a message, later calls return at once, which
  // lets the long chains of checks below run without tests between them. T needs == and a show
  // overload.
  template <class T>
  void field(const char* name, const T& x, const T& y) {
    if (!out_.empty() || x == y) return;
    out_ = where_ + name + " differs: " + show(x) + " against " + show(y);
  }
  // As field, but angles that differ by whole turns, or by rounding within same_angle's tolerance,
  // count as equal.
  void angle(const char* name, double x, double y) {
    if (!out_.empty() || same_angle(x, y)) return;
    out_ = where_ + name + " differs: " + show(x) + " against " + show(y);
  }
  // Comparing indexes alone means two colours with the same index match before 2004, whatever else
  // they hold.
  void color(const char* name, const Color& x, const Color& y) {
    // Before 2004 a file holds the colour index only.
    if (r2004()) field(name, x, y);
    else field(name, x.index(), y.index());
  }

  // A handle counts only if its database holds an object under it that the version carries; a
  // handle with no object does not count.
  bool carried(const Database& db, Handle h) const {
    const Object* o = db.object(h);
    return o && o->since <= v_;
  }
  // Keeps the carried handles in their order, so lists compare only on what the version can hold.
  std::vector<Handle> carried_only(const Database& db, const std::vector<Handle>& hs) const {
    std::vector<Handle> out;
    for (Handle h : hs)
      if (carried(db, h)) out.push_back(h);
    return out;
  }

  // The seed check writes out_ directly, so when it fails every check after it does nothing.
  void header() {
    where_ = "header: ";
    // Objects a version does not carry are made anew on reading, with handles from the seed on.
    if (b_.handle_seed() < a_.handle_seed())
      out_ = where_ + "handle seed " + hex(b_.handle_seed()) + " is below " + hex(a_.handle_seed());
    // These current-object handles are compared as they are, without the carried filter the object
    // checks use.
    field("current layer", a_.current_layer, b_.current_layer);
    field("current line type", a_.current_linetype, b_.current_linetype);
    field("current text style", a_.current_text_style, b_.current_text_style);
    field("dimension text style", a_.dim_text_style, b_.dim_text_style);
    field("current dimension style", a_.current_dimstyle, b_.current_dimstyle);
    // The current layout is compared only for 2000 and later.
    if (r2000()) field("current layout", a_.current_layout, b_.current_layout);
    // Each variable of the written header that the version carries needs a same-named carried one
    // in the read header; variables found only in the read header are not looked for. If a name
    // repeats, the last match is used.
    for (const HeaderVariable& x : a_.header().all()) {
      if (!x.carried_by(v_)) continue;
      const HeaderVariable* y = nullptr;
      for (const HeaderVariable& c : b_.header().all())
        if (c.name == x.name && c.carried_by(v_)) y = &c;
      // A missing variable ends the header check at once.
      if (!y) {
        out_ = where_ + x.name + " is missing";
        return;
      }
      // Dates go into a DWG file to the millisecond: a day count and the milliseconds of the day
      // make the same instant again, though not always the same last bit of the day count.
      const double* dx = std::get_if<double>(&x.value);
      const double* dy = std::get_if<double>(&y->value);
      // The day difference times 86,400,000 milliseconds per day must be at most half a
      // millisecond: days differing by 5e-9 are 0.432 ms apart and pass. Only variables whose
      // names begin with "$TD" get this tolerance.
      if (dx && dy && x.name.compare(0, 3, "$TD") == 0 && std::abs(*dx - *dy) * 86400000.0 <= 0.5) continue;
      // Values of different types held in the variant count as different even when their numbers
      // match.
      field(x.name.c_str(), x.value, y->value);
    }
  }

  // A merge of two handle-ordered lists; the walk relies on objects_in_order giving ascending
  // handles. With written handles [10, 2A] and read [2A], handle 10 comes first and is reported as
  // not read.
  void objects() {
    std::vector<const Object*> as, bs;
    for (const Object* o : a_.objects_in_order())
      if (o->since <= v_) as.push_back(o);
    for (const Object* o : b_.objects_in_order())
      if (o->since <= v_) bs.push_back(o);
    size_t i = 0, j = 0;
    while (out_.empty() && (i < as.size() || j < bs.size())) {
      // A handle found only in the written list means the reader lost the object; the next case is
      // one the reader made that was never written. Indexes advance only on a match, but a message
      // set here ends the loop.
      if (j == bs.size() || (i < as.size() && as[i]->handle < bs[j]->handle)) {
        out_ = std::string(dxf_name(as[i]->type())) + " " + hex(as[i]->handle) + " was not read";
      } else if (i == as.size() || bs[j]->handle < as[i]->handle) {
        out_ = std::string(dxf_name(bs[j]->type())) + " " + hex(bs[j]->handle) + " was read but not written";
      } else {
        object(*as[i++], *bs[j++]);
      }
    }
  }

  // Type is checked first because every cast of y below relies on x and y having the same type.
  void object(const Object& x, const Object& y) {
    where_ = std::string(dxf_name(x.type())) + " " + hex(x.handle) + ": ";
    if (x.type() != y.type()) {
      out_ = where_ + "read as " + dxf_name(y.type());
      return;
    }
    field("owner", x.owner, y.owner);
    // Reactors and the extension dictionary are filtered by what the version carries, so a handle
    // to an object the version lacks is not counted against the read database.
    field("reactors", carried_only(a_, x.reactors()), carried_only(b_, y.reactors()));
    field("extension dictionary", carried(a_, x.xdictionary()) ? x.xdictionary() : 0,
          carried(b_, y.xdictionary()) ? y.xdictionary() : 0);
    // Compares the first version each object was given, as kept on both sides.
    field("first version", x.since, y.since);
    // Symbol records also compare name and flags here, before their type-specific fields below.
    if (auto* r = dynamic_cast<const SymbolRecord*>(&x)) {
      auto& s = static_cast<const SymbolRecord&>(y);
      field("name", r->name, s.name);
      field("flags", r->flags, s.flags);
    }
    // Entities compare their common fields in entity(), which also handles the entity types it
    // knows.
    if (auto* e = dynamic_cast<const Entity*>(&x)) entity(*e, static_cast<const Entity&>(y));
    // Types not listed here are compared only on the common fields above.
    switch (x.type()) {
      case ObjectType::Table: {
        auto& p = static_cast<const Table&>(x);
        auto& q = static_cast<const Table&>(y);
        field("kind", p.kind, q.kind);
        field("records", carried_only(a_, p.records), carried_only(b_, q.records));
        break;
      }
      case ObjectType::BlockRecord: {
        auto& p = static_cast<const BlockRecord&>(x);
        auto& q = static_cast<const BlockRecord&>(y);
        field("BLOCK", p.block_begin, q.block_begin);
        field("ENDBLK", p.block_end, q.block_end);
        field("entities", carried_only(a_, p.entities), carried_only(b_, q.entities));
        field("base point", p.base_point, q.base_point);
        if (r2000()) {
          field("layout", carried(a_, p.layout) ? p.layout : 0, carried(b_, q.layout) ? q.layout : 0);
          field("insertion units", p.insert_units, q.insert_units);
          field("explodable", p.explodable, q.explodable);
          field("scalable", p.scalable, q.scalable);
        }
        break;
      }
      case ObjectType::Layer: {
        auto& p = static_cast<const LayerRecord&>(x);
        auto& q = static_cast<const LayerRecord&>(y);
        color("colour", p.color, q.color);
        field("off", p.off, q.off);
        field("line type", p.linetype, q.linetype);
        if (r2000()) {
          field("lineweight", p.lineweight, q.lineweight);
          field("plot", p.plot, q.plot);
          field("plot style", carried(a_, p.plot_style()) ? p.plot_style() : 0, carried(b_, q.plot_style()) ? q.plot_style() : 0);
        }
        // Materials are compared only from AC1021 on; for earlier versions they are skipped.
        if (v_ >= Version::AC1021)
          field("material", carried(a_, p.material()) ? p.material() : 0, carried(b_, q.material()) ? q.material() : 0);
        break;
      }
      case ObjectType::Linetype: {
        auto& p = static_cast<const LinetypeRecord&>(x);
        auto& q = static_cast<const LinetypeRecord&>(y);
        field("description", p.description, q.description);
        // The counts are compared first: after a count differs, the loop does not start, so q is
        // never indexed past its end.
        field("dash count", p.dashes.size(), q.dashes.size());
        for (size_t k = 0; out_.empty() && k < p.dashes.size(); ++k) field("dash", p.dashes[k], q.dashes[k]);
        break;
      }
      case ObjectType::TextStyle: {
        auto& p = static_cast<const TextStyleRecord&>(x);
        auto& q = static_cast<const TextStyleRecord&>(y);
        field("height", p.height, q.height);
        field("width factor", p.width_factor, q.width_factor);
        field("oblique angle", p.oblique, q.oblique);
        field("generation", p.generation, q.generation);
        field("last height", p.last_height, q.last_height);
        field("font", p.font, q.font);
        field("big font", p.big_font, q.big_font);
        break;
      }
      case ObjectType::View: {
        auto& p = static_cast<const ViewRecord&>(x);
        auto& q = static_cast<const ViewRecord&>(y);
        field("height", p.height, q.height);
        field("width", p.width, q.width);
        field("centre", p.center, q.center);
        field("direction", p.direction, q.direction);
        field("target", p.target, q.target);
        field("lens length", p.lens_length, q.lens_length);
        break;
      }
      case ObjectType::Ucs: {
        auto& p = static_cast<const UcsRecord&>(x);
        auto& q = static_cast<const UcsRecord&>(y);
        field("origin", p.origin, q.origin);
        field("x axis", p.x_axis, q.x_axis);
        field("y axis", p.y_axis, q.y_axis);
        break;
      }
      case ObjectType::ViewportRecord: {
        auto& p = static_cast<const ViewportRecord&>(x);
        auto& q = static_cast<const ViewportRecord&>(y);
        field("lower left", p.lower_left, q.lower_left);
        field("upper right", p.upper_right, q.upper_right);
        field("centre", p.center, q.center);
        field("height", p.height, q.height);
        field("aspect ratio", p.aspect_ratio, q.aspect_ratio);
        field("direction", p.direction, q.direction);
        field("target", p.target, q.target);
        field("lens length", p.lens_length, q.lens_length);
        field("snap base", p.snap_base, q.snap_base);
        field("snap spacing", p.snap_spacing, q.snap_spacing);
        field("grid spacing", p.grid_spacing, q.grid_spacing);
        field("view mode", p.view_mode, q.view_mode);
        field("circle zoom", p.circle_zoom, q.circle_zoom);
        field("fast zoom", p.fast_zoom, q.fast_zoom);
        field("UCS icon", p.ucs_icon, q.ucs_icon);
        field("grid", p.grid_on, q.grid_on);
        break;
      }
      case ObjectType::DimStyle: {
        auto& p = static_cast<const DimStyleRecord&>(x);
        auto& q = static_cast<const DimStyleRecord&>(y);
        field("DIMSCALE", p.dimscale, q.dimscale);
        field("DIMASZ", p.dimasz, q.dimasz);
        field("DIMEXO", p.dimexo, q.dimexo);
        field("DIMDLI", p.dimdli, q.dimdli);
        field("DIMEXE", p.dimexe, q.dimexe);
        field("DIMTXT", p.dimtxt, q.dimtxt);
        field("DIMCEN", p.dimcen, q.dimcen);
        field("DIMTSZ", p.dimtsz, q.dimtsz);
        field("DIMGAP", p.dimgap, q.dimgap);
        field("DIMTOH", p.dimtoh, q.dimtoh);
        field("DIMTIH", p.dimtih, q.dimtih);
        field("DIMZIN", p.dimzin, q.dimzin);
        field("DIMDEC", p.dimdec, q.dimdec);
        if (r2000()) {
          field("DIMLUNIT", p.dimlunit, q.dimlunit);
          field("text style", carried(a_, p.text_style) ? p.text_style : 0, carried(b_, q.text_style) ? q.text_style : 0);
        }
        break;
      }
      case ObjectType::Dictionary:
      case ObjectType::DictionaryWithDefault: {
        auto& p = static_cast<const Dictionary&>(x);
        auto& q = static_cast<const Dictionary&>(y);
        field("hard owner", p.hard_owner, q.hard_owner);
        field("cloning", p.cloning, q.cloning);
        // Entries become text of their carried name and handle pairs in order, such as "Model=22
        // Sheet=1E ", so a changed order, name or handle shows as a difference.
        std::string pe, qe;
        for (const auto& [n, h] : p.entries)
          if (carried(a_, h)) pe += n + "=" + hex(h) + " ";
        for (const auto& [n, h] : q.entries)
          if (carried(b_, h)) qe += n + "=" + hex(h) + " ";
        field("entries", pe, qe);
        // The default entry is compared only for dictionaries with a default.
        if (x.type() == ObjectType::DictionaryWithDefault)
          field("default", static_cast<const DictionaryWithDefault&>(x).default_entry,
                static_cast<const DictionaryWithDefault&>(y).default_entry);
        break;
      }
      case ObjectType::Layout: layout(static_cast<const Layout&>(x), static_cast<const Layout&>(y)); break;
      case ObjectType::MLineStyle: {
        auto& p = static_cast<const MLineStyle&>(x);
        auto& q = static_cast<const MLineStyle&>(y);
        field("name", p.name, q.name);
        field("flags", p.flags, q.flags);
        field("description", p.description, q.description);
        // Fill and element colours of a line style compare by index only, whatever the version.
        field("fill colour", p.fill_color.index(), q.fill_color.index());
        field("start angle", p.start_angle, q.start_angle);
        field("end angle", p.end_angle, q.end_angle);
        field("element count", p.elements.size(), q.elements.size());
        // The loop stops at the first differing element, since every check after it would do
        // nothing.
        for (size_t k = 0; out_.empty() && k < p.elements.size(); ++k) {
          field("element offset", p.elements[k].offset, q.elements[k].offset);
          field("element colour", p.elements[k].color.index(), q.elements[k].color.index());
          field("element line type", p.elements[k].linetype, q.elements[k].linetype);
        }
        break;
      }
      case ObjectType::RasterVariables: {
        auto& p = static_cast<const RasterVariables&>(x);
        auto& q = static_cast<const RasterVariables&>(y);
        field("frame", p.frame, q.frame);
        field("quality", p.quality, q.quality);
        field("units", p.units, q.units);
        break;
      }
      case ObjectType::Material:
        field("name", static_cast<const Material&>(x).name, static_cast<const Material&>(y).name);
        break;
      default: break;
    }
  }

  // Every layout field is compared for every version, and the block record and last viewport
  // handles are taken as they are, without the carried filter.
  void layout(const Layout& p, const Layout& q) {
    field("page setup", p.page_setup_name, q.page_setup_name);
    field("printer", p.printer, q.printer);
    field("paper size", p.paper_size, q.paper_size);
    field("plot view", p.plot_view_name, q.plot_view_name);
    field("left margin", p.margin_left, q.margin_left);
    field("bottom margin", p.margin_bottom, q.margin_bottom);
    field("right margin", p.margin_right, q.margin_right);
    field("top margin", p.margin_top, q.margin_top);
    field("paper width", p.paper_width, q.paper_width);
    field("paper height", p.paper_height, q.paper_height);
    field("plot origin", p.plot_origin, q.plot_origin);
    field("plot window min", p.plot_window_min, q.plot_window_min);
    field("plot window max", p.plot_window_max, q.plot_window_max);
    field("scale numerator", p.custom_scale_numerator, q.custom_scale_numerator);
    field("scale denominator", p.custom_scale_denominator, q.custom_scale_denominator);
    field("plot flags", p.plot_flags, q.plot_flags);
    field("paper units", p.paper_units, q.paper_units);
    field("plot rotation", p.plot_rotation, q.plot_rotation);
    field("plot type", p.plot_type, q.plot_type);
    field("style sheet", p.style_sheet, q.style_sheet);
    field("standard scale", p.standard_scale, q.standard_scale);
    field("scale factor", p.scale_factor, q.scale_factor);
    field("paper image origin", p.paper_image_origin, q.paper_image_origin);
    field("name", p.name, q.name);
    field("layout flags", p.layout_flags, q.layout_flags);
    field("tab order", p.tab_order, q.tab_order);
    field("limits min", p.limits_min, q.limits_min);
    field("limits max", p.limits_max, q.limits_max);
    field("insertion base", p.insertion_base, q.insertion_base);
    field("extents min", p.extents_min, q.extents_min);
    field("extents max", p.extents_max, q.extents_max);
    field("elevation", p.elevation, q.elevation);
    field("UCS origin", p.ucs_origin, q.ucs_origin);
    field("UCS x axis", p.ucs_x_axis, q.ucs_x_axis);
    field("UCS y axis", p.ucs_y_axis, q.ucs_y_axis);
    field("UCS ortho type", p.ucs_ortho_type, q.ucs_ortho_type);
    field("block record", p.block_record, q.block_record);
    field("last viewport", p.last_viewport, q.last_viewport);
  }

  // Fields every entity has; lineweight only from 2000 on.
  void entity(const Entity& x, const Entity& y) {
    field("layer", x.layer, y.layer);
    color("colour", x.color, y.color);
    field("line type", x.linetype, y.linetype);
    if (r2000()) field("lineweight", x.lineweight, y.lineweight);
    field("line type scale", x.linetype_scale(), y.linetype_scale());
    field("invisible", x.invisible, y.invisible);
    field("paper space", x.in_paper_space, y.in_paper_space);
    switch (x.type()) {
      case ObjectType::Line: {
        auto& p = static_cast<const Line&>(x);
        auto& q = static_cast<const Line&>(y);
        field("start", p.start, q.start);
        field("end", p.end, q.end);
        field("thickness", p.thickness, q.thickness);
        field("normal", p.normal, q.normal);
        break;
      }
      case ObjectType::Arc: {
        auto& p = static_cast<const Arc&>(x);
        auto& q = static_cast<const Arc&>(y);
        // Whether the arc is a full circle is compared before its angles, so a circle read as an
        // arc is reported as such.
        field("circle", p.is_circle(), q.is_circle());
        field("centre", p.center, q.center);
        field("radius", p.radius, q.radius);
        angle("start angle", p.start_angle, q.start_angle);
        angle("end angle", p.end_angle, q.end_angle);
        field("thickness", p.thickness, q.thickness);
        field("normal", p.normal, q.normal);
        break;
      }
      case ObjectType::Polyline: {
        auto& p = static_cast<const Polyline&>(x);
        auto& q = static_cast<const Polyline&>(y);
        field("closed", p.closed(), q.closed());
        // Constant width is checked only when the written polyline has no per-vertex widths.
        if (!p.has_widths()) field("constant width", p.constant_width(), q.constant_width());
        field("elevation", p.elevation(), q.elevation());
        field("thickness", p.thickness(), q.thickness());
        field("normal", p.normal(), q.normal());
        field("vertex count", p.vertices.size(), q.vertices.size());
        // Any width of zero or less maps to -1, so 0 and -0.5 compare as the same, while positive
        // widths compare exactly.
        auto width = [](double w) { return w > 0 ? w : -1.0; };
        for (size_t k = 0; out_.empty() && k < p.vertices.size(); ++k) {
          const auto& s = p.vertices[k];
          const auto& t = q.vertices[k];
          // Vertices compare on their x and y only.
          field("vertex", Point2{s.x, s.y}, Point2{t.x, t.y});
          field("bulge", s.bulge, t.bulge);
          field("start width", width(s.start_width), width(t.start_width));
          field("end width", width(s.end_width), width(t.end_width));
        }
        break;
      }
      case ObjectType::BlockReference: {
        auto& p = static_cast<const BlockReference&>(x);
        auto& q = static_cast<const BlockReference&>(y);
        field("block", p.block, q.block);
        field("position", p.position, q.position);
        field("scale", p.scale, q.scale);
        angle("rotation", p.rotation, q.rotation);
        field("normal", p.normal, q.normal);
        break;
      }
      case ObjectType::Hatch: {
        auto& p = static_cast<const Hatch&>(x);
        auto& q = static_cast<const Hatch&>(y);
        field("pattern", p.pattern, q.pattern);
        field("solid", p.solid, q.solid);
        field("associative", p.associative, q.associative);
        field("elevation", p.elevation, q.elevation);
        field("normal", p.normal, q.normal);
        field("style", p.style, q.style);
        field("pattern type", p.pattern_type, q.pattern_type);
        // Pattern fields are compared only when the written hatch is not solid.
        if (!p.solid) {
          angle("pattern angle", p.pattern_angle, q.pattern_angle);
          field("pattern scale", p.pattern_scale, q.pattern_scale);
          field("pattern double", p.pattern_double, q.pattern_double);
          field("pattern line count", p.pattern_lines.size(), q.pattern_lines.size());
          for (size_t k = 0; out_.empty() && k < p.pattern_lines.size(); ++k) {
            angle("pattern line angle", p.pattern_lines[k].angle, q.pattern_lines[k].angle);
            field("pattern line base", p.pattern_lines[k].base, q.pattern_lines[k].base);
            field("pattern line offset", p.pattern_lines[k].offset, q.pattern_lines[k].offset);
            field("pattern line dashes", p.pattern_lines[k].dashes, q.pattern_lines[k].dashes);
          }
        }
        field("pixel size", p.pixel_size, q.pixel_size);
        field("seeds", p.seeds, q.seeds);
        // Before 2004 a gradient is a solid fill.
        field("gradient fill", p.gradient_fill && r2004(), q.gradient_fill);
        // A written gradient counts only from 2004 on, so for an earlier version the read hatch
        // must have none.
        if (p.gradient_fill && r2004()) {
          field("gradient name", p.gradient.name, q.gradient.name);
          field("gradient angle", p.gradient.angle, q.gradient.angle);
          field("gradient shift", p.gradient.shift, q.gradient.shift);
          field("gradient tint", p.gradient.tint, q.gradient.tint);
          field("gradient single colour", p.gradient.single_color, q.gradient.single_color);
          field("gradient colour count", p.gradient.colors.size(), q.gradient.colors.size());
          for (size_t k = 0; out_.empty() && k < p.gradient.colors.size(); ++k) {
            field("gradient value", p.gradient.colors[k].value, q.gradient.colors[k].value);
            color("gradient colour", p.gradient.colors[k].color, q.gradient.colors[k].color);
          }
        }
        // Loop flags and sources are compared for every loop; polyline loops also compare their
        // vertices.
        field("loop count", p.loops.size(), q.loops.size());
        for (size_t k = 0; out_.empty() && k < p.loops.size(); ++k) {
          const auto& s = p.loops[k];
          const auto& t = q.loops[k];
          field("loop flags", s.flags, t.flags);
          field("loop sources", s.sources, t.sources);
          if (s.is_polyline()) {
            field("loop closed", s.closed, t.closed);
            field("vertex count", s.vertices.size(), t.vertices.size());
            for (size_t m = 0; out_.empty() && m < s.vertices.size(); ++m) {
              field("loop vertex", s.vertices[m].point, t.vertices[m].point);
              field("loop bulge", s.vertices[m].bulge, t.vertices[m].bulge);
            }
          }
          // Edges are compared for every loop; an edge of any kind other than a line is compared
          // as an arc.
          field("edge count", s.edges.size(), t.edges.size());
          for (size_t m = 0; out_.empty() && m < s.edges.size(); ++m) {
            const auto& e = s.edges[m];
            const auto& f = t.edges[m];
            field("edge kind", e.kind, f.kind);
            if (e.kind == Hatch::Edge::Kind::Line) {
              field("edge start", e.start, f.start);
              field("edge end", e.end, f.end);
            } else {
              field("edge centre", e.center, f.center);
              field("edge radius", e.radius, f.radius);
              angle("edge start angle", e.start_angle, f.start_angle);
              angle("edge end angle", e.end_angle, f.end_angle);
              field("edge direction", e.counter_clockwise, f.counter_clockwise);
            }
          }
        }
        break;
      }
      default: break;
    }
  }
};

}  // namespace

// The written database goes first, so messages call a handle found only there not read, and one
// found only in the other not written.
std::string first_difference(const Database& written, const Database& read, Version v) {
  return Comparer(written, read, v).run();
}

}  // namespace kit_test
