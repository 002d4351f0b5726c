/*
 * Writes a Database to a stdio stream as ASCII DXF in a chosen version. Writer::run emits the
 * HEADER, CLASSES, TABLES, BLOCKS and ENTITIES sections in that order, then OBJECTS from AC1014
 * on, then EOF. Each section walks the database and sends group-code and value pairs through Out.
 * Out gathers them in one string and writes it to the file when it reaches 1 MiB and once at the
 * end, checking the cancel callback before each write. Objects whose since is newer than the
 * target version are left out, and references to them in reactors, extension dictionaries,
 * dictionary entries and some record fields are dropped or written as handle 0.
 */
#include "kit/dxf/dxf_writer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "kit/error.h"
#include "kit/text_encoding.h"

namespace kit::dxf {

// Gives the shortest text that reads back as the same double, from to_chars with no format, and
// keeps it looking like a real: 3 gives "3" and then "3.0", 0.25 stays "0.25", and 1e20 gives
// "1e+20", which already holds an 'e'.
std::string format_real(double v) {
  if (!std::isfinite(v)) v = 0;  // never written: the audit removes such geometry
  if (v == 0) return "0.0";      // also turns -0 into 0
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

namespace {

// The database holds angles in radians and DXF holds degrees, so each angle written below is
// multiplied by this: pi/2 is written as 90.0.
constexpr double kRadToDeg = 180.0 / kPi;

// Group-code output into a large buffer, written out in big blocks.
class Out {
 public:
  // Files before 2007 hold their texts in ANSI_1252 (the code page the header names), the
  // characters it lacks as \U+XXXX escapes; later ones hold UTF-8, as the database does.
  Out(std::FILE* f, bool ansi_1252, const std::function<bool()>* cancelled)
      : f_(f), ansi_1252_(ansi_1252), cancelled_(cancelled) {
    // Room for a full block plus the pair that pushes the buffer past it, so most appends do not
    // reallocate.
    buf_.reserve(kBlock + 4096);
  }
  ~Out() = default;

  // Right-aligns the group code in three columns: 0 becomes "  0", 70 becomes " 70", and 330 or
  // 1071 get no padding. It never flushes; only the value writers call maybe_flush, so a flush
  // always falls after a complete code and value pair.
  void code(int c) {
    char tmp[16];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, c);
    size_t n = static_cast<size_t>(r.ptr - tmp);
    for (size_t i = n; i < 3; ++i) buf_ += ' ';
    buf_.append(tmp, n);
    buf_ += '\n';
  }
  // A string made only of ASCII bytes (and, in ANSI mode, holding no backslash) is copied as is.
  // Otherwise it is converted for the file's encoding. The test (ch & 0x80) looks at the high bit,
  // so it works whether char is signed or not.
  void str(int c, std::string_view s) {
    code(c);
    if (ansi_1252_ && std::any_of(s.begin(), s.end(), [](char ch) { return ch == '\\' || (ch & 0x80) != 0; }))
      buf_.append(utf8_to_ansi_1252(s));
    else if (!ansi_1252_ && std::any_of(s.begin(), s.end(), [](char ch) { return (ch & 0x80) != 0; }))
      buf_.append(utf16_to_utf8(utf8_to_utf16(s)));  // well-formed UTF-8, ill-formed parts as U+FFFD
    else
      buf_.append(s);
    buf_ += '\n';
    maybe_flush();
  }
  // Same output as format_real, appended straight into the buffer without a temporary string. -0
  // compares equal to 0, and NaN or infinity fail isfinite, so all of these come out as "0.0".
  void real(int c, double v) {
    code(c);
    if (v == 0 || !std::isfinite(v)) {
      buf_ += "0.0\n";
    } else {
      char tmp[64];
      auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
      std::string_view sv(tmp, static_cast<size_t>(r.ptr - tmp));
      buf_.append(sv);
      if (sv.find_first_of(".e") == std::string_view::npos) buf_ += ".0";
      buf_ += '\n';
    }
    maybe_flush();
  }
  // Plain decimal text, which is enough for 16-bit header values, flags and counts.
  void integer(int c, long v) {
    code(c);
    char tmp[32];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    buf_.append(tmp, r.ptr);
    buf_ += '\n';
    maybe_flush();
  }
  // Handles are written as hex with no leading zeros: 0x1F becomes "1F", and the null handle
  // becomes "0".
  void handle(int c, Handle h) {
    code(c);
    char tmp[32];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, h, 16);
    for (char* p = tmp; p < r.ptr; ++p)
      if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 32);
    buf_.append(tmp, r.ptr);
    buf_ += '\n';
    maybe_flush();
  }
  // DXF spreads a point's coordinates over codes c, c+10 and c+20: a point on code 10 puts x on
  // 10, y on 20 and z on 30. The 2D overloads write only the first two.
  void point(int c, double x, double y) {
    real(c, x);
    real(c + 10, y);
  }
  void point(int c, const Point3& p) {
    real(c, p.x);
    real(c + 10, p.y);
    real(c + 20, p.z);
  }
  void point(int c, const Point2& p) { point(c, p.x, p.y); }
  // The cancel check runs before anything is written, so a stop request takes effect at the next 1
  // MiB boundary or at the final flush. The buffer is cleared only after fwrite has taken all of
  // it, and a short write throws with the system's error text.
  void flush() {
    // Testing *cancelled_ makes sure the std::function holds a target before it is called.
    if (cancelled_ && *cancelled_ && (*cancelled_)()) throw Error(ErrorCode::Cancelled, "the save was stopped");
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size())
      throw Error(ErrorCode::FileError, std::string("cannot write the drawing: ") + std::strerror(errno));
    buf_.clear();
  }

 private:
  // 1 MiB: buffered output is written once it reaches this size.
  static constexpr size_t kBlock = 1 << 20;
  void maybe_flush() {
    if (buf_.size() >= kBlock) flush();
  }
  std::FILE* f_;
  bool ansi_1252_;
  const std::function<bool()>* cancelled_;
  std::string buf_;
};

// Holds the database by reference for the whole save, the target version, the output and the
// database's standard objects. Every section method reads only these, so the order fixed in run()
// is the order of the file.
class Writer {
 public:
  // Versions before AC1021 get ANSI_1252 text; AC1021 and later get UTF-8.
  Writer(const Database& db, Version v, std::FILE* f, const std::function<bool()>* cancelled = nullptr)
      : db_(db), v_(v), out_(f, v < Version::AC1021, cancelled), std_(db.standard()) {}

  void run() {
    header();
    classes();
    tables();
    blocks();
    entities();
    // Files before AC1014 get no OBJECTS section at all.
    if (v_ >= Version::AC1014) objects();
    out_.str(0, "EOF");
    // The final flush writes the remaining tail and gives the cancel callback one last chance to
    // stop the save.
    out_.flush();
  }

 private:
  const Database& db_;
  Version v_;
  Out out_;
  const StandardObjects& std_;

  // A handle is carried only if it resolves to an object that this version knows. A null result
  // from object(), for handle 0 among others, counts as not carried.
  bool carried(Handle h) const {
    const Object* o = db_.object(h);
    return o && o->since <= v_;
  }
  bool r2000() const { return v_ >= Version::AC1015; }
  bool r2004() const { return v_ >= Version::AC1018; }

  // A record's name as the version spells it (R14 the standard records' in capitals).
  std::string name_of(const SymbolRecord& r, TableKind k) const { return record_name_in_file(k, r.name, v_); }
  // If the handle does not resolve to a symbol record, the fallback name is written instead: an
  // unresolved layer comes out as "0".
  std::string record_name(Handle h, TableKind k, const char* fallback) const {
    auto* r = db_.get<SymbolRecord>(h);
    return record_name_in_file(k, r ? r->name : fallback, v_);
  }

  // The common start of every object: type, handle, reactors, extension dictionary, owner.
  void start(const Object& o, std::string_view type, int handle_code = 5) {
    out_.str(0, type);
    out_.handle(handle_code, o.handle);
    // This first pass makes sure an empty {ACAD_REACTORS group is never written when none of the
    // reactors is carried.
    bool any = false;
    for (Handle r : o.reactors()) any = any || carried(r);
    if (any) {
      out_.str(102, "{ACAD_REACTORS");
      for (Handle r : o.reactors())
        if (carried(r)) out_.handle(330, r);
      out_.str(102, "}");
    }
    if (o.xdictionary() && carried(o.xdictionary())) {
      out_.str(102, "{ACAD_XDICTIONARY");
      out_.handle(360, o.xdictionary());
      out_.str(102, "}");
    }
    out_.handle(330, o.owner);
  }

  void section(const char* name) {
    out_.str(0, "SECTION");
    out_.str(2, name);
  }
  void endsec() { out_.str(0, "ENDSEC"); }

  // ---- HEADER ----
  void header() {
    section("HEADER");
    out_.str(9, "$ACADVER");
    out_.str(1, version_name(v_));
    for (const HeaderVariable& var : db_.header().all()) {
      if (!var.carried_by(v_)) continue;
      // The variables that name records or hold the seed stand where genuine files have them.
      if (var.name == "$CECOLOR") {
        out_.str(9, "$TEXTSTYLE");
        out_.str(7, record_name(db_.current_text_style, TableKind::TextStyle, "Standard"));
        out_.str(9, "$CLAYER");
        out_.str(8, record_name(db_.current_layer, TableKind::Layer, "0"));
        out_.str(9, "$CELTYPE");
        out_.str(6, record_name(db_.current_linetype, TableKind::Linetype, "ByLayer"));
      } else if (var.name == "$DIMCLRD") {
        out_.str(9, "$DIMSTYLE");
        out_.str(2, record_name(db_.current_dimstyle, TableKind::DimStyle, "Standard"));
      } else if (var.name == "$DIMAUNIT") {
        // The header's dimension text style: the one read, or the current text style.
        out_.str(9, "$DIMTXSTY");
        // If the stored dimension text style does not resolve to a text style record, the current
        // text style is used instead.
        const Handle dim_style = db_.get<TextStyleRecord>(db_.dim_text_style) ? db_.dim_text_style : db_.current_text_style;
        out_.str(7, record_name(dim_style, TableKind::TextStyle, "Standard"));
      } else if (var.name == "$SURFTAB1") {
        out_.str(9, "$HANDSEED");
        out_.handle(5, db_.handle_seed());
      } else if (var.name == "$CMLJUST") {
        out_.str(9, "$CMLSTYLE");
        out_.str(2, current_mlinestyle_name());
      } else if (var.name == "$SOLIDHIST" && carried(std_.material_bylayer)) {
        out_.str(9, "$CMATERIAL");  // new objects take the material of their layer
        out_.handle(347, std_.material_bylayer);
      }
      value(var);
      // $DWGCODEPAGE follows $ACADMAINTVER and names the same code page for every version.
      if (var.name == "$ACADMAINTVER") {
        out_.str(9, "$DWGCODEPAGE");
        out_.str(3, "ANSI_1252");
      }
    }
    endsec();
  }

  // The current multiline style by its name in the multiline style dictionary ("Standard"; the
  // style calls itself STANDARD), which R14 spells in capitals as genuine R14 files do.
  std::string current_mlinestyle_name() const {
    std::string name = "Standard";
    if (auto* d = db_.get<Dictionary>(std_.mlinestyle_dict))
      for (const auto& [n, h] : d->entries)
        if (h == db_.current_mlinestyle) name = n;
    // AC1014 gets the name in capitals: "Standard" becomes "STANDARD".
    if (v_ == Version::AC1014)
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
  }

  // Sends each variant alternative to the writer that suits it: 16- and 32-bit integers as
  // integers, doubles as reals, strings as text, and anything else to the point overload its type
  // selects.
  void value(const HeaderVariable& var) {
    out_.str(9, var.name);
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t>)
            out_.integer(var.code, x);
          else if constexpr (std::is_same_v<T, double>)
            out_.real(var.code, x);
          else if constexpr (std::is_same_v<T, std::string>)
            out_.str(var.code, x);
          else if constexpr (std::is_same_v<T, Point2>)
            out_.point(var.code, x);
          else
            out_.point(var.code, x);
        },
        var.value);
  }

  // ---- CLASSES ----
  void klass(const char* dxf, const char* cpp, const char* app, long flags, bool entity, long count = 0) {
    out_.str(0, "CLASS");
    out_.str(1, dxf);
    out_.str(2, cpp);
    out_.str(3, app);
    out_.integer(90, flags);
    if (r2004()) out_.integer(91, count);
    out_.integer(280, 0);
    out_.integer(281, entity ? 1 : 0);
  }

  // The polyline and hatch counts are used only in the pre-AC1015 branch, where they become those
  // classes' instance counts.
  void classes() {
    section("CLASSES");
    long pl = 0, hatch = 0;
    db_.for_each_object([&](const Object* o) {
      if (o->type() == ObjectType::Polyline) ++pl;
      if (o->type() == ObjectType::Hatch) ++hatch;
    });
    if (r2000()) {
      klass("ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault", "ObjectDBX Classes", 0, false, 1);
      klass("ACDBPLACEHOLDER", "AcDbPlaceHolder", "ObjectDBX Classes", 0, false, 1);
      klass("LAYOUT", "AcDbLayout", "ObjectDBX Classes", 0, false, 3);
    } else {
      // Release 14 knows the lightweight polyline and the hatch as classes.
      klass("LWPOLYLINE", "AcDbPolyline", "ObjectDBX Classes", 0, true, pl);
      klass("HATCH", "AcDbHatch", "ObjectDBX Classes", 0, true, hatch);
    }
    // The raster variables class is declared only when the database has a raster variables object.
    if (std_.raster_variables)
      klass("RASTERVARIABLES", "AcDbRasterVariables", "ISM", 0, false, 1);
    // The material class is written only for AC1021 and later, matching the version test for
    // material references elsewhere.
    if (v_ >= Version::AC1021) klass("MATERIAL", "AcDbMaterial", "ObjectDBX Classes", 1153, false, 3);
    endsec();
  }

  // ---- TABLES ----
  void tables() {
    section("TABLES");
    for (TableKind k : kTableOrder) table(db_.table(k));
    endsec();
  }

  // Tables are written with owner 0. Their count includes only the records this version carries.
  void table(const Table& t) {
    out_.str(0, "TABLE");
    out_.str(2, table_dxf_name(t.kind));
    out_.handle(5, t.handle);
    out_.handle(330, 0);
    out_.str(100, "AcDbSymbolTable");
    // The records this version carries, walked in place (a table may hold a million layers).
    const auto each_record = [&](auto f) {
      // Records that do not resolve, or that are newer than the version, are skipped the same way
      // in each pass. The table is walked up to three times (count, dimension style handles,
      // records) so that no list of records has to be built.
      for (Handle h : t.records)
        if (auto* r = db_.get<SymbolRecord>(h); r && r->since <= v_) f(*r);
    };
    long count = 0;
    each_record([&count](const SymbolRecord&) { ++count; });
    out_.integer(70, count);
    // The dimension style table repeats the count on 71 and, from AC1015 on, lists each record's
    // handle on 340 before the records themselves.
    if (t.kind == TableKind::DimStyle) {
      out_.str(100, "AcDbDimStyleTable");
      out_.integer(71, count);
      if (r2000()) each_record([this](const SymbolRecord& r) { out_.handle(340, r.handle); });
    }
    each_record([this](const SymbolRecord& r) { record(r); });
    out_.str(0, "ENDTAB");
  }

  // Writes the common start, then the fields of the record's kind. Record kinds with no case here
  // get only the common start and the symbol table record marker.
  void record(const SymbolRecord& r) {
    const char* type = dxf_name(r.type());
    start(r, type, r.type() == ObjectType::DimStyle ? 105 : 5);
    out_.str(100, "AcDbSymbolTableRecord");
    switch (r.type()) {
      case ObjectType::ViewportRecord: {
        auto& vp = static_cast<const ViewportRecord&>(r);
        out_.str(100, "AcDbViewportTableRecord");
        out_.str(2, name_of(vp, TableKind::Viewport));
        out_.integer(70, vp.flags);
        out_.point(10, vp.lower_left);
        out_.point(11, vp.upper_right);
        out_.point(12, vp.center);
        out_.point(13, vp.snap_base);
        out_.point(14, vp.snap_spacing);
        out_.point(15, vp.grid_spacing);
        out_.point(16, vp.direction);
        out_.point(17, vp.target);
        out_.real(40, vp.height);
        out_.real(41, vp.aspect_ratio);
        out_.real(42, vp.lens_length);
        // The values from here to code 78 are fixed and are not taken from the record.
        out_.real(43, 0);
        out_.real(44, 0);
        out_.real(50, 0);
        out_.real(51, 0);
        out_.integer(71, vp.view_mode);
        out_.integer(72, vp.circle_zoom);
        out_.integer(73, vp.fast_zoom);
        out_.integer(74, vp.ucs_icon);
        out_.integer(75, 0);
        out_.integer(76, vp.grid_on);
        out_.integer(77, 0);
        out_.integer(78, 0);
        // From AC1015 on, the viewport gets fixed UCS data: origin at zero and the world X and Y
        // axes.
        if (r2000()) {
          out_.integer(281, 0);
          out_.integer(65, 1);
          out_.point(110, Point3{});
          out_.point(111, Point3{1, 0, 0});
          out_.point(112, Point3{0, 1, 0});
          out_.integer(79, 0);
          out_.real(146, 0);
        }
        break;
      }
      case ObjectType::Linetype: {
        auto& lt = static_cast<const LinetypeRecord&>(r);
        out_.str(100, "AcDbLinetypeTableRecord");
        out_.str(2, name_of(lt, TableKind::Linetype));
        out_.integer(70, lt.flags);
        out_.str(3, lt.description);
        out_.integer(72, 65);
        out_.integer(73, static_cast<long>(lt.dashes.size()));
        // The total pattern length comes from the record, and each dash follows on 49. From AC1015
        // on, each dash is followed by a 74 of 0.
        out_.real(40, lt.pattern_length());
        for (double d : lt.dashes) {
          out_.real(49, d);
          if (r2000()) out_.integer(74, 0);
        }
        break;
      }
      case ObjectType::Layer: {
        auto& l = static_cast<const LayerRecord&>(r);
        out_.str(100, "AcDbLayerTableRecord");
        out_.str(2, name_of(l, TableKind::Layer));
        out_.integer(70, l.flags);
        int index = l.color.index();
        // A layer that is off is written with its colour index negated: index 7 on an off layer is
        // written as -7.
        out_.integer(62, l.off ? -index : index);
        // The true colour on 420 comes only from AC1018 on, and always after the index, which the
        // file still needs.
        if (r2004() && l.color.is_true_color()) out_.integer(420, static_cast<long>(l.color.rgb()));
        // A linetype handle that does not resolve is written as "Continuous".
        out_.str(6, record_name(l.linetype, TableKind::Linetype, "Continuous"));
        if (r2000()) {
          // Code 290 is written only for layers that do not plot.
          if (!l.plot) out_.integer(290, 0);
          out_.integer(370, l.lineweight);
          // A plot style that is not carried is written as handle 0, not left out.
          out_.handle(390, carried(l.plot_style()) ? l.plot_style() : 0);
          if (v_ >= Version::AC1021 && carried(l.material())) out_.handle(347, l.material());
        }
        break;
      }
      case ObjectType::TextStyle: {
        auto& s = static_cast<const TextStyleRecord&>(r);
        out_.str(100, "AcDbTextStyleTableRecord");
        out_.str(2, name_of(s, TableKind::TextStyle));
        out_.integer(70, s.flags);
        out_.real(40, s.height);
        out_.real(41, s.width_factor);
        out_.real(50, s.oblique);
        out_.integer(71, s.generation);
        out_.real(42, s.last_height);
        out_.str(3, s.font);
        out_.str(4, s.big_font);
        break;
      }
      case ObjectType::View: {
        auto& vw = static_cast<const ViewRecord&>(r);
        out_.str(100, "AcDbViewTableRecord");
        out_.str(2, name_of(vw, TableKind::View));
        out_.integer(70, vw.flags);
        out_.real(40, vw.height);
        out_.point(10, vw.center);
        out_.real(41, vw.width);
        out_.point(11, vw.direction);
        out_.point(12, vw.target);
        out_.real(42, vw.lens_length);
        out_.real(43, 0);
        out_.real(44, 0);
        out_.real(50, 0);
        out_.integer(71, 0);
        break;
      }
      case ObjectType::Ucs: {
        auto& u = static_cast<const UcsRecord&>(r);
        out_.str(100, "AcDbUCSTableRecord");
        out_.str(2, name_of(u, TableKind::Ucs));
        out_.integer(70, u.flags);
        out_.point(10, u.origin);
        out_.point(11, u.x_axis);
        out_.point(12, u.y_axis);
        break;
      }
      case ObjectType::AppId: {
        out_.str(100, "AcDbRegAppTableRecord");
        out_.str(2, name_of(r, TableKind::AppId));
        out_.integer(70, r.flags);
        break;
      }
      case ObjectType::DimStyle: {
        auto& d = static_cast<const DimStyleRecord&>(r);
        out_.str(100, "AcDbDimStyleTableRecord");
        out_.str(2, name_of(d, TableKind::DimStyle));
        out_.integer(70, d.flags);
        out_.real(40, d.dimscale);
        out_.real(41, d.dimasz);
        out_.real(42, d.dimexo);
        out_.real(43, d.dimdli);
        out_.real(44, d.dimexe);
        out_.real(140, d.dimtxt);
        out_.real(141, d.dimcen);
        out_.real(142, d.dimtsz);
        out_.real(147, d.dimgap);
        out_.integer(73, d.dimtih);
        out_.integer(74, d.dimtoh);
        out_.integer(78, d.dimzin);
        out_.integer(271, d.dimdec);
        if (r2000()) {
          out_.integer(277, d.dimlunit);
          // The dimension text style handle is written only from AC1015 on, and only when it is
          // carried.
          if (carried(d.text_style)) out_.handle(340, d.text_style);
        }
        break;
      }
      case ObjectType::BlockRecord: {
        auto& b = static_cast<const BlockRecord&>(r);
        out_.str(100, "AcDbBlockTableRecord");
        out_.str(2, name_of(b, TableKind::BlockRecord));
        // Older versions get only the block record's name; from AC1015 on come the layout (0 if
        // not carried), the insert units and the explode and scale flags.
        if (r2000()) {
          out_.handle(340, carried(b.layout) ? b.layout : 0);
          out_.integer(70, b.insert_units);
          out_.integer(280, b.explodable ? 1 : 0);
          out_.integer(281, b.scalable ? 1 : 0);
        }
        break;
      }
      default:
        break;
    }
  }

  // ---- BLOCKS ----
  void blocks() {
    section("BLOCKS");
    for (Handle h : db_.table(TableKind::BlockRecord).records) {
      auto* b = db_.get<BlockRecord>(h);
      if (!b || b->since > v_) continue;
      block(*b);
    }
    endsec();
  }

  void block(const BlockRecord& b) {
    // Model and paper space keep their BLOCK and ENDBLK here, but their entities go to the
    // ENTITIES section instead.
    bool in_entities_section = (b.handle == std_.model_space || b.handle == std_.paper_space);
    // A block whose begin or end handle does not resolve simply has that entity left out.
    if (auto* begin = db_.get<BlockBegin>(b.block_begin)) {
      entity_start(*begin);
      out_.str(100, "AcDbBlockBegin");
      out_.str(2, name_of(b, TableKind::BlockRecord));
      out_.integer(70, b.flags);
      out_.point(10, b.base_point);
      // The name is written twice, on 2 and on 3, followed by an empty text on 1.
      out_.str(3, name_of(b, TableKind::BlockRecord));
      out_.str(1, "");
    }
    if (!in_entities_section)
      for (Handle h : b.entities)
        if (auto* e = db_.get<Entity>(h)) entity(*e);
    if (auto* end = db_.get<BlockEnd>(b.block_end)) {
      entity_start(*end);
      out_.str(100, "AcDbBlockEnd");
    }
  }

  // ---- ENTITIES ----
  void entities() {
    section("ENTITIES");
    for (Handle space : {std_.model_space, std_.paper_space})
      for (Handle h : db_.at<BlockRecord>(space).entities)
        if (auto* e = db_.get<Entity>(h)) entity(*e);
    endsec();
  }

  // Writes the common entity header and leaves out values that are at their defaults. Code 67
  // appears only for paper space, the linetype only when it is neither ByLayer nor 0, the colour
  // only when it is not ByLayer, the lineweight only from AC1015 on and when it is not -1, the
  // scale only when it is not 1, and 60 only for invisible entities.
  void entity_start(const Entity& e) {
    start(e, dxf_name(e));
    out_.str(100, "AcDbEntity");
    if (e.in_paper_space) out_.integer(67, 1);
    // An unresolved layer is written as "0", so every entity names a layer.
    out_.str(8, record_name(e.layer, TableKind::Layer, "0"));
    if (e.linetype != std_.ltype_bylayer && e.linetype != 0) out_.str(6, record_name(e.linetype, TableKind::Linetype, "ByLayer"));
    if (e.color.method() != Color::Method::ByLayer) {
      out_.integer(62, e.color.index());
      if (r2004() && e.color.is_true_color()) out_.integer(420, static_cast<long>(e.color.rgb()));
    }
    if (r2000() && e.lineweight != -1) out_.integer(370, e.lineweight);
    if (e.linetype_scale() != 1) out_.real(48, e.linetype_scale());
    if (e.invisible) out_.integer(60, 1);
  }

  // The normal is written only when it differs from (0,0,1), the default a reader assumes when 210
  // is missing.
  void normal(const Point3& n) {
    if (n.x != 0 || n.y != 0 || n.z != 1) out_.point(210, n);
  }

  // Entities newer than the version are skipped. Types with no case here write nothing at all, not
  // even the common start.
  void entity(const Entity& e) {
    if (e.since > v_) return;
    switch (e.type()) {
      case ObjectType::Polyline: {
        auto& p = static_cast<const Polyline&>(e);
        entity_start(e);
        out_.str(100, "AcDbPolyline");
        out_.integer(90, static_cast<long>(p.vertices.size()));
        // Only the closed bit goes to 70: 1 for closed, 0 for open.
        out_.integer(70, p.closed() ? 1 : 0);
        bool widths = p.has_widths();
        // A single constant width is written only when no vertex has its own width. Otherwise each
        // vertex carries 40 and 41.
        if (!widths) out_.real(43, p.constant_width());
        if (p.elevation() != 0) out_.real(38, p.elevation());
        if (p.thickness() != 0) out_.real(39, p.thickness());
        for (const Polyline::Vertex& v : p.vertices) {
          out_.point(10, v.x, v.y);
          if (widths) {
            // Negative widths are written as 0: a start width of -0.5 comes out as 0.0.
            out_.real(40, v.start_width > 0 ? v.start_width : 0);
            out_.real(41, v.end_width > 0 ? v.end_width : 0);
          }
          // Each vertex writes a bulge only when it is nonzero, so a straight segment has no 42.
          if (v.bulge != 0) out_.real(42, v.bulge);
        }
        normal(p.normal());
        break;
      }
      case ObjectType::Arc: {
        auto& a = static_cast<const Arc&>(e);
        entity_start(e);
        out_.str(100, "AcDbCircle");
        if (a.thickness != 0) out_.real(39, a.thickness);
        out_.point(10, a.center);
        out_.real(40, a.radius);
        normal(a.normal);
        // A full circle stops after the AcDbCircle part and is written as a CIRCLE. An arc adds
        // its angles in degrees.
        if (a.is_circle()) break;
        out_.str(100, "AcDbArc");
        out_.real(50, a.start_angle * kRadToDeg);
        out_.real(51, a.end_angle * kRadToDeg);
        break;
      }
      case ObjectType::Line: {
        auto& l = static_cast<const Line&>(e);
        entity_start(e);
        out_.str(100, "AcDbLine");
        if (l.thickness != 0) out_.real(39, l.thickness);
        out_.point(10, l.start);
        out_.point(11, l.end);
        normal(l.normal);
        break;
      }
      case ObjectType::BlockReference: {
        auto& r = static_cast<const BlockReference&>(e);
        entity_start(e);
        out_.str(100, "AcDbBlockReference");
        // A block reference whose block does not resolve names "*Model_Space".
        out_.str(2, record_name(r.block, TableKind::BlockRecord, "*Model_Space"));
        out_.point(10, r.position);
        // Scale factors of 1 and a rotation of 0 are left out, since those are the defaults.
        if (r.scale.x != 1) out_.real(41, r.scale.x);
        if (r.scale.y != 1) out_.real(42, r.scale.y);
        if (r.scale.z != 1) out_.real(43, r.scale.z);
        if (r.rotation != 0) out_.real(50, r.rotation * kRadToDeg);
        normal(r.normal);
        break;
      }
      case ObjectType::Hatch: {
        auto& h = static_cast<const Hatch&>(e);
        entity_start(e);
        out_.str(100, "AcDbHatch");
        // The hatch's elevation point always has x and y of 0, and unlike other entities its
        // normal is always written.
        out_.point(10, Point3{0, 0, h.elevation});
        out_.point(210, h.normal);
        out_.str(2, h.pattern);
        out_.integer(70, h.solid ? 1 : 0);
        out_.integer(71, h.associative ? 1 : 0);
        out_.integer(91, static_cast<long>(h.loops.size()));
        for (const Hatch::Loop& loop : h.loops) {
          out_.integer(92, loop.flags);
          if (loop.is_polyline()) {
            // If any vertex has a bulge, flag 72 is 1 and every vertex then writes a bulge, zeros
            // included. If none has, flag 72 is 0 and no bulges are written.
            bool bulges = false;
            for (const Hatch::PathVertex& v : loop.vertices) bulges = bulges || v.bulge != 0;
            out_.integer(72, bulges ? 1 : 0);
            out_.integer(73, loop.closed ? 1 : 0);
            out_.integer(93, static_cast<long>(loop.vertices.size()));
            for (const Hatch::PathVertex& v : loop.vertices) {
              out_.point(10, v.point);
              if (bulges) out_.real(42, v.bulge);
            }
          } else {
            out_.integer(93, static_cast<long>(loop.edges.size()));
            for (const Hatch::Edge& ed : loop.edges) {
              // The edge kind goes out as its enum value. Any edge that is not a line is written
              // with arc fields: centre, radius, angles in degrees, and direction.
              out_.integer(72, static_cast<int>(ed.kind));
              if (ed.kind == Hatch::Edge::Kind::Line) {
                out_.point(10, ed.start);
                out_.point(11, ed.end);
              } else {
                out_.point(10, ed.center);
                out_.real(40, ed.radius);
                out_.real(50, ed.start_angle * kRadToDeg);
                out_.real(51, ed.end_angle * kRadToDeg);
                out_.integer(73, ed.counter_clockwise ? 1 : 0);
              }
            }
          }
          // The count of boundary source handles on 97 is followed by one 330 for each handle.
          out_.integer(97, static_cast<long>(loop.sources.size()));
          for (Handle s : loop.sources) out_.handle(330, s);
        }
        out_.integer(75, h.style);
        out_.integer(76, h.pattern_type);
        // Pattern angle, scale, double flag and pattern line definitions are written only for
        // pattern fills; a solid fill goes straight on to pixel size and seeds.
        if (!h.solid) {
          out_.real(52, h.pattern_angle * kRadToDeg);
          out_.real(41, h.pattern_scale);
          out_.integer(77, h.pattern_double ? 1 : 0);
          out_.integer(78, static_cast<long>(h.pattern_lines.size()));
          for (const Hatch::PatternLine& l : h.pattern_lines) {
            out_.real(53, l.angle * kRadToDeg);
            out_.real(43, l.base.x);
            out_.real(44, l.base.y);
            out_.real(45, l.offset.x);
            out_.real(46, l.offset.y);
            out_.integer(79, static_cast<long>(l.dashes.size()));
            for (double d : l.dashes) out_.real(49, d);
          }
        }
        // A pixel size of 0 is left out.
        if (h.pixel_size != 0) out_.real(47, h.pixel_size);
        out_.integer(98, static_cast<long>(h.seeds.size()));
        for (const Point2& p : h.seeds) out_.point(10, p);
        // Gradient data is written only from AC1018 on and only for gradient fills. The angle on
        // 460 is written as stored, without the degree conversion used for the other angles.
        if (r2004() && h.gradient_fill) {
          const Hatch::Gradient& g = h.gradient;
          out_.integer(450, 1);
          out_.integer(451, 0);
          out_.integer(452, g.single_color ? 1 : 0);
          out_.integer(453, static_cast<long>(g.colors.size()));
          out_.real(460, g.angle);
          out_.real(461, g.shift);
          out_.real(462, g.tint);
          for (const Hatch::GradientColor& c : g.colors) {
            out_.real(463, c.value);
            out_.integer(63, c.color.index());
            if (c.color.is_true_color()) out_.integer(421, static_cast<long>(c.color.rgb()));
          }
          out_.str(470, g.name);
        }
        break;
      }
      default:
        break;
    }
  }

  // ---- OBJECTS ----
  void objects() {
    section("OBJECTS");
    // The named-object dictionary comes first, then every other object in handle order.
    object(db_.named_objects());
    db_.for_each_object([&](const Object* o) {
      if (o->handle == std_.named_objects || is_entity(o->type()) || o->since > v_) return;
      if (o->type() == ObjectType::Table || dynamic_cast<const SymbolRecord*>(o)) return;
      object(*o);
    });
    endsec();
  }

  // Dictionary entries whose target is not carried are dropped, so a dictionary never names an
  // object that is missing from the file.
  void object(const Object& o) {
    switch (o.type()) {
      case ObjectType::Dictionary:
      case ObjectType::DictionaryWithDefault: {
        auto& d = static_cast<const Dictionary&>(o);
        start(o, dxf_name(o.type()));
        out_.str(100, "AcDbDictionary");
        // Code 280 is written only for hard-owning dictionaries.
        if (d.hard_owner) out_.integer(280, 1);
        out_.integer(281, d.cloning);
        for (const auto& [name, h] : d.entries) {
          if (!carried(h)) continue;
          out_.str(3, name);
          out_.handle(350, h);
        }
        if (o.type() == ObjectType::DictionaryWithDefault) {
          out_.str(100, "AcDbDictionaryWithDefault");
          out_.handle(340, static_cast<const DictionaryWithDefault&>(d).default_entry);
        }
        break;
      }
      // A place holder has nothing beyond the common start.
      case ObjectType::PlaceHolder:
        start(o, dxf_name(o.type()));
        break;
      case ObjectType::MLineStyle: {
        auto& m = static_cast<const MLineStyle&>(o);
        start(o, "MLINESTYLE");
        out_.str(100, "AcDbMlineStyle");
        out_.str(2, m.name);
        out_.integer(70, m.flags);
        out_.str(3, m.description);
        // Each element's linetype goes out as its stored name, not resolved through a handle.
        out_.integer(62, m.fill_color.index());
        out_.real(51, m.start_angle);
        out_.real(52, m.end_angle);
        out_.integer(71, static_cast<long>(m.elements.size()));
        for (const auto& el : m.elements) {
          out_.real(49, el.offset);
          out_.integer(62, el.color.index());
          out_.str(6, el.linetype);
        }
        break;
      }
      case ObjectType::Layout:
        layout(static_cast<const Layout&>(o));
        break;
      case ObjectType::RasterVariables: {
        auto& r = static_cast<const RasterVariables&>(o);
        start(o, "RASTERVARIABLES");
        out_.str(100, "AcDbRasterVariables");
        // The value on 90 is always written as 0.
        out_.integer(90, 0);
        out_.integer(70, r.frame);
        out_.integer(71, r.quality);
        out_.integer(72, r.units);
        break;
      }
      case ObjectType::Material: {
        auto& m = static_cast<const Material&>(o);
        start(o, "MATERIAL");
        out_.str(100, "AcDbMaterial");
        out_.str(1, m.name);
        break;
      }
      default:
        break;
    }
  }

  // Writes the plot settings part first and then the layout part, each under its own subclass
  // marker.
  void layout(const Layout& l) {
    start(l, "LAYOUT");
    out_.str(100, "AcDbPlotSettings");
    out_.str(1, l.page_setup_name);
    out_.str(2, l.printer);
    out_.str(4, l.paper_size);
    out_.str(6, l.plot_view_name);
    out_.real(40, l.margin_left);
    out_.real(41, l.margin_bottom);
    out_.real(42, l.margin_right);
    out_.real(43, l.margin_top);
    out_.real(44, l.paper_width);
    out_.real(45, l.paper_height);
    out_.real(46, l.plot_origin.x);
    out_.real(47, l.plot_origin.y);
    out_.real(48, l.plot_window_min.x);
    out_.real(49, l.plot_window_min.y);
    out_.real(140, l.plot_window_max.x);
    out_.real(141, l.plot_window_max.y);
    out_.real(142, l.custom_scale_numerator);
    out_.real(143, l.custom_scale_denominator);
    out_.integer(70, l.plot_flags);
    out_.integer(72, l.paper_units);
    out_.integer(73, l.plot_rotation);
    out_.integer(74, l.plot_type);
    out_.str(7, l.style_sheet);
    out_.integer(75, l.standard_scale);
    out_.real(147, l.scale_factor);
    // From AC1018 on, three fixed values follow the scale factor; they are not taken from the
    // layout.
    if (r2004()) {
      out_.integer(76, 0);
      out_.integer(77, 2);
      out_.integer(78, 300);
    }
    out_.real(148, l.paper_image_origin.x);
    out_.real(149, l.paper_image_origin.y);
    out_.str(100, "AcDbLayout");
    out_.str(1, l.name);
    out_.integer(70, l.layout_flags);
    out_.integer(71, l.tab_order);
    out_.point(10, l.limits_min);
    out_.point(11, l.limits_max);
    out_.point(12, l.insertion_base);
    out_.point(14, l.extents_min);
    out_.point(15, l.extents_max);
    out_.real(146, l.elevation);
    out_.point(13, l.ucs_origin);
    out_.point(16, l.ucs_x_axis);
    out_.point(17, l.ucs_y_axis);
    out_.integer(76, l.ucs_ortho_type);
    // The block record this layout belongs to goes on 330 (after the owner's 330 written by
    // start), and the last active viewport goes on 331.
    out_.handle(330, l.block_record);
    out_.handle(331, l.last_viewport);
  }
};

}  // namespace

// A null stream is refused before anything else. An empty cancel function is passed as nullptr, so
// Out never calls it. Errors from the write, including a stop request, propagate to the caller.
void write(const Database& db, Version version, std::FILE* out, const std::function<bool()>& cancelled) {
  if (!out) throw Error(ErrorCode::FileError, "no stream to write the drawing to");
  Writer(db, version, out, cancelled ? &cancelled : nullptr).run();
}

}  // namespace kit::dxf
