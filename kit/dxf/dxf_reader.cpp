/*
 * Reads an ASCII DXF drawing into a Database. `read` refuses binary DXF and DWG input by their
 * first bytes and splits the text into group-code/value pairs. If an older file in ANSI_1252 holds
 * non-ASCII bytes or \U+ escapes, it converts the text to UTF-8 and splits it again. Reader then
 * walks the pairs with a single cursor and hands each SECTION to header, tables, blocks, entities
 * or objects, which insert records, entities and objects into the database as they go. Layer and
 * line-type names that can only be resolved once every table is in are queued; `finish` resolves
 * them, fills in defaults, refuses block reference cycles and sets the current records. Any
 * malformed input throws an Error that names the line.
 */
#include "kit/dxf/dxf_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kit/error.h"
#include "kit/text_encoding.h"

namespace kit::dxf {

namespace {

// The file stores angles in degrees, but arcs, references, hatch edges and pattern lines hold
// radians, so each angle group is multiplied by this; 90 becomes about 1.5708.
constexpr double kDegToRad = kPi / 180.0;

// One code/value pair. The value views the text given to tokenize, so that text must stay alive as
// long as the groups are used.
struct Group {
  int code;
  std::string_view value;
  // Every error message quotes this line so the user can find the bad pair.
  size_t line;  // of the code, 1-based
};

// Every read error ends here as a FileError. A line of 0 leaves out the "(line n)" suffix, which
// suits faults found after the last section, such as block cycles.
[[noreturn]] void fail(const std::string& why, size_t line) {
  throw Error(ErrorCode::FileError,
              "cannot read the drawing: " + why + (line ? " (line " + std::to_string(line) + ")" : ""));
}

// Trailing carriage returns, spaces and tabs go, but only spaces and tabs at the front; a leading
// CR stays.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Names compared without regard to ASCII case, as the format compares them.
bool same_text(std::string_view a, std::string_view b) {
  // Lengths must match first. Each byte in a–z is then raised by subtracting 32 ('a' is 97, 'A' is
  // 65), and every other byte is compared as it is.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

// Splits the text into group-code / value pairs. The pairs point into the input.
std::vector<Group> tokenize(std::string_view text) {
  std::vector<Group> groups;
  // line counts the lines consumed so far; next_line raises it before returning, so the first line
  // is 1.
  size_t pos = 0, line = 0;
  // Yields the next line without its '\n' and moves pos past it. A last line with no newline runs
  // to the end of the text. Returns false only once pos has reached the end.
  auto next_line = [&](std::string_view& out) {
    if (pos >= text.size()) return false;
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    out = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++line;
    return true;
  };
  std::string_view code_line, value_line;
  while (next_line(code_line)) {
    std::string_view c = trim(code_line);
    // An empty code line that is the very last line, as left by a trailing blank line, ends
    // reading quietly; an empty code line anywhere else fails below.
    if (c.empty() && pos >= text.size()) break;
    int code = 0;
    // The trimmed code line must be one integer from 0 to 1071 and nothing else: " 10\r" gives 10,
    // while "10a", "-1" or "" fail.
    auto r = std::from_chars(c.data(), c.data() + c.size(), code);
    if (c.empty() || r.ec != std::errc() || r.ptr != c.data() + c.size() || code < 0 || code > 1071)
      fail("a group code is not a number from 0 to 1071", line);
    // The code's own line is kept so an error about a missing value points at the code, not one
    // line past it.
    size_t code_at = line;
    if (!next_line(value_line)) fail("the file ends after a group code", code_at);
    std::string_view v = value_line;
    // Only a trailing CR is removed at first, so the next step can still decide whether the
    // value's spaces count.
    if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
    // Values of codes 1 and 3 are text whose surrounding spaces are kept; every other value is
    // trimmed.
    groups.push_back({code, code == 1 || code == 3 ? v : trim(v), code_at});
    // Reading stops at the EOF marker, so any bytes after it never become groups.
    if (code == 0 && trim(v) == "EOF") break;
  }
  return groups;
}

// The whole value must parse as a finite double: "1.5" passes, while "1.5x", an empty value,
// "inf", "nan" or an overflowing "1e400" fail.
double real_of(const Group& g) {
  double d = 0;
  auto r = std::from_chars(g.value.data(), g.value.data() + g.value.size(), d);
  if (g.value.empty() || r.ec != std::errc() || r.ptr != g.value.data() + g.value.size() || !std::isfinite(d))
    fail("group " + std::to_string(g.code) + " holds no real number", g.line);
  return d;
}

// The whole value must be a decimal integer within [lo, hi], both ends included. A number too
// large for long long fails through from_chars' error code.
long long int_of(const Group& g, long long lo, long long hi) {
  long long v = 0;
  auto r = std::from_chars(g.value.data(), g.value.data() + g.value.size(), v);
  if (g.value.empty() || r.ec != std::errc() || r.ptr != g.value.data() + g.value.size() || v < lo || v > hi)
    fail("group " + std::to_string(g.code) + " holds no integer in range", g.line);
  return v;
}

// A handle as a file writes it: up to 16 hexadecimal digits.
Handle handle_of(const Group& g) {
  // Parsed in base 16, so both letter cases pass. More than 16 characters fail before any overflow
  // check matters. A value of "0" gives handle 0, which start and tables treat as having no
  // handle.
  Handle h = 0;
  auto r = std::from_chars(g.value.data(), g.value.data() + g.value.size(), h, 16);
  if (g.value.empty() || g.value.size() > 16 || r.ec != std::errc() || r.ptr != g.value.data() + g.value.size())
    fail("group " + std::to_string(g.code) + " holds no handle", g.line);
  return h;
}

// A point's coordinates use three codes ten apart, base for x, base+10 for y and base+20 for z;
// base 10 matches 10, 20 and 30.
bool is_point(const Group& g, int base) { return g.code == base || g.code == base + 10 || g.code == base + 20; }
// Sets only the coordinate this group carries, so x, y and z may come in any order and a missing
// one keeps the value it had.
void point(Point3& p, const Group& g, int base) {
  if (g.code == base) p.x = real_of(g);
  else if (g.code == base + 10) p.y = real_of(g);
  else if (g.code == base + 20) p.z = real_of(g);
}
// The 2D form ignores base+20, so a z given for a 2D point is dropped.
void point(Point2& p, const Group& g, int base) {
  if (g.code == base) p.x = real_of(g);
  else if (g.code == base + 10) p.y = real_of(g);
}

// A non-negative rgb wins over the index: 0xFF8000 gives red 255, green 128, blue 0. Otherwise
// index 0 is ByBlock, 1 to 255 is an indexed colour, and anything else is ByLayer. Callers pass -1
// when no true colour was read.
Color color_of(int index, long long rgb) {
  if (rgb >= 0)
    return Color::from_rgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                           static_cast<std::uint8_t>(rgb));
  if (index == 0) return Color::by_block();
  if (index >= 1 && index <= 255) return Color::from_index(index);
  return Color::by_layer();
}

// Whether `text` begins with `start`, letters compared in either case.
bool starts_with_ignoring_case(std::string_view text, std::string_view start) {
  // Uses std::toupper on unsigned char, so bytes of 0x80 and above are passed as valid arguments
  // and compare as they are in the C locale.
  if (text.size() < start.size()) return false;
  for (size_t i = 0; i < start.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(start[i])))
      return false;
  return true;
}
// Equal length plus a matching prefix makes this a full comparison that ignores case.
bool same_name(std::string_view a, std::string_view b) { return a.size() == b.size() && starts_with_ignoring_case(a, b); }

// The applications whose extended data on a block record gives the block's real name
// ("AcDbDynamicBlockTrueName", "AcDbDynamicBlockTrueName2").
bool is_true_name_app(std::string_view app) { return starts_with_ignoring_case(app, "AcDbDynamicBlockTrueName"); }

// Takes the range of a signed 16-bit integer, so a larger value fails instead of wrapping.
int int16_of(const Group& g) { return static_cast<int>(int_of(g, -32768, 32767)); }
// Accepts the value written as a signed or an unsigned 32-bit number and keeps the low 24 bits, so
// the result always lies in 0..0xFFFFFF and color_of reads it as a true colour. For example,
// 3271491584 (0xC2FF0000) becomes 0xFF0000.
long long rgb_of(const Group& g) { return int_of(g, -0x7FFFFFFFLL, 0xFFFFFFFFLL) & 0xFFFFFF; }

// Consumes the groups once, front to back, through the cursor i_; each section method returns with
// i_ just past its ENDSEC. Holds the database under construction and the names and header values
// that finish needs.
class Reader {
 public:
  // Takes the groups over. rep may be null, in which case no counts are kept.
  Reader(std::vector<Group> g, ReadReport* rep) : g_(std::move(g)), rep_(rep) {}

  // Runs the sections in the order the file gives them. BLOCKS and ENTITIES look records up by
  // name, so lookups that fail there are queued for finish instead.
  std::unique_ptr<Database> run() {
    db_ = std::make_unique<Database>(Database::Blank{});
    bool saw_eof = false;
    while (i_ < g_.size()) {
      const Group& g = g_[i_];
      // EOF is recognised only between sections; without it the read fails below even if every
      // section was complete.
      if (g.code == 0 && g.value == "EOF") {
        saw_eof = true;
        break;
      }
      // Comment groups (999) are skipped here, at the top level only.
      if (g.code == 999) {
        ++i_;
        continue;
      }
      // Anything other than a SECTION marker at the top level fails. The section's name must
      // follow at once as group 2.
      if (g.code != 0 || g.value != "SECTION") fail("a section was expected", g.line);
      ++i_;
      if (i_ >= g_.size() || g_[i_].code != 2) fail("a section has no name", g.line);
      std::string_view name = g_[i_].value;
      ++i_;
      if (name == "HEADER") header();
      else if (name == "TABLES") tables();
      else if (name == "BLOCKS") blocks();
      else if (name == "ENTITIES") entities(0, false);
      else if (name == "OBJECTS") objects();
      else skip_section();
    }
    // Names the last group's line, or none for a file with no groups.
    if (!saw_eof) fail("the file ends before its end marker", g_.empty() ? 0 : g_.back().line);
    finish();
    return std::move(db_);
  }

 private:
  std::vector<Group> g_;
  ReadReport* rep_;
  // Index of the next unread group; shared by every method below, which move it forward only.
  size_t i_ = 0;
  std::unique_ptr<Database> db_;
  // Handles of the standard tables and of the named-object dictionary found so far. It is pushed
  // into the database after each table and again in finish.
  StandardObjects std_;
  // Empty until $ACADVER is read; find_variable uses the newest version until then.
  std::optional<Version> version_;
  // Names from the header of the current layer, line type, text style, dimension style, multiline
  // style and dimension text style. They are resolved only in finish, after every table is in.
  std::string clayer_, celtype_, textstyle_, dimstyle_, cmlstyle_, dimtxsty_;
  // $HANDSEED as read; finish applies it only when it is not below the database's own seed.
  Handle seed_ = 0;
  // Working copy of the header variables while HEADER is read; emptied once it is stored back.
  std::vector<HeaderVariable> vars_;
  // settle_date uses it to tell which of each local/universal date pair the file actually gave.
  std::set<std::string> dates_read_;  // of $TDCREATE, $TDUCREATE, $TDUPDATE, $TDUUPDATE
  // Names to look up once every record is there: an entity's layer that no table lists, and the
  // line types of layers and entities.
  std::vector<std::pair<Handle, std::string>> layer_names_, ltype_names_;

  const Group& cur() const {
    // Every read past the last group fails here. That is what stops the scanning loops below,
    // which look for a code-0 group or ENDSEC, on a truncated file.
    if (i_ >= g_.size()) fail("the file ends inside a section", g_.empty() ? 0 : g_.back().line);
    return g_[i_];
  }
  bool at_end_of_section() const { return cur().code == 0 && cur().value == "ENDSEC"; }
  void skip_section() {
    while (!at_end_of_section()) ++i_;
    ++i_;
  }
  void skip_to_zero() {
    while (cur().code != 0) ++i_;
  }

  // Keeps an object under the handle the file gives it.
  template <class T>
  T* keep(std::unique_ptr<T> o, size_t line) {
    // The pointer is taken before ownership moves, so the caller can still use the object. Any
    // Error from insertion becomes a read failure at the item's line.
    T* p = o.get();
    try {
      db_->insert_object(std::move(o));
    } catch (const Error& e) {
      fail(e.text(), line);
    }
    return p;
  }

  // The start every object has: its handle (group 5, 105 for a dimension style), reactors,
  // extension dictionary and owner (the first 330 outside a 102 group). Returns where its own
  // groups begin.
  size_t start(Object& o, size_t from, size_t to) {
    // k walks from the item's first group; the loop stops at the first group that is not part of
    // the shared start.
    size_t k = from;
    bool owner = false;
    for (; k < to; ++k) {
      const Group& g = g_[k];
      if (g.code == 5 || g.code == 105) {
        o.handle = handle_of(g);
      } else if (g.code == 102 && g.value.size() > 1 && g.value[0] == '{') {
        const bool reactors = g.value == "{ACAD_REACTORS", xdict = g.value == "{ACAD_XDICTIONARY";
        for (++k; k < to && !(g_[k].code == 102 && g_[k].value == "}"); ++k) {
          if (reactors && g_[k].code == 330) o.edit_reactors().push_back(handle_of(g_[k]));
          if (xdict && g_[k].code == 360) o.set_xdictionary(handle_of(g_[k]));
        }
        // Reaching `to` means no closing "}" was found inside the item.
        if (k == to) fail("a group of code 102 has no end", g.line);
      } else if (g.code == 330 && !owner) {
        o.owner = handle_of(g);
        owner = true;
      } else {
        // The first group of any other code ends the start, so handle, reactors and owner must
        // come before the item's own data.
        break;
      }
    }
    // from - 1 is the code-0 group that named the item, because every caller sets from just past
    // it.
    if (o.handle == 0) fail("an object has no handle", g_[from - 1].line);
    return k;
  }

  // ---- HEADER ----
  void header() {
    // Starts from the database's variables, so each variable the file leaves out keeps the value
    // it already had.
    vars_ = db_->header().all();
    while (!at_end_of_section()) {
      const Group& g = cur();
      // Each variable begins with a group 9 naming it; its value groups run to the next 9 or 0.
      if (g.code != 9) fail("a header variable name was expected", g.line);
      std::string name(g.value);
      ++i_;
      size_t first = i_;
      while (cur().code != 9 && cur().code != 0) ++i_;
      variable(name, first, i_);
    }
    // Steps past the header's ENDSEC.
    ++i_;
    settle_date("$TDCREATE", "$TDUCREATE");
    settle_date("$TDUPDATE", "$TDUUPDATE");
    // The header is rebuilt from vars_ in their order; vars_ is then emptied since it was only a
    // working copy.
    HeaderVariables read;
    for (HeaderVariable& v : vars_) read.add(std::move(v));
    db_->header() = std::move(read);
    vars_.clear();
  }

  // A date the file gives in one time only (R14 files and some other writers hold no universal
  // time) gets its twin from it, for the same moment; one given in neither stays the new
  // drawing's.
  void settle_date(const std::string& local, const std::string& universal) {
    // Both members of the pair must exist and hold doubles, or nothing changes.
    double* l = nullptr;
    double* u = nullptr;
    for (HeaderVariable& var : vars_) {
      if (var.name == local) l = std::get_if<double>(&var.value);
      if (var.name == universal) u = std::get_if<double>(&var.value);
    }
    if (!l || !u) return;
    // Only when exactly one of the pair was read is the other derived from it; when both or
    // neither were read, both stay as they are.
    const bool has_local = dates_read_.count(local) != 0, has_universal = dates_read_.count(universal) != 0;
    if (has_local && !has_universal) *u = universal_julian_date(*l);
    if (has_universal && !has_local) *l = local_julian_date(*u);
  }

  HeaderVariable* find_variable(const std::string& name) {
    // A name can appear more than once for versions with different group codes; only the entry the
    // file's version carries is chosen.
    Version v = version_.value_or(kNewestVersion);
    for (HeaderVariable& var : vars_)
      if (var.name == name && var.carried_by(v)) return &var;
    return nullptr;
  }

  // First group of `code` in [from, to), or null when there is none.
  const Group* find_in(size_t from, size_t to, int code) const {
    for (size_t k = from; k < to; ++k)
      if (g_[k].code == code) return &g_[k];
    return nullptr;
  }

  void variable(const std::string& name, size_t from, size_t to) {
    // from == to means the name was followed straight by another 9 or a 0.
    if (from == to) fail("header variable " + name + " has no value", g_[from - 1].line);
    const Group& first = g_[from];
    if (name == "$ACADVER") {
      // Only variables read after $ACADVER are matched against the file's version; those before it
      // are matched against the newest one.
      version_ = version_from_name(first.value);
      if (!version_) fail("the drawing's version " + std::string(first.value) + " is not one the kit reads", first.line);
      return;
    }
    if (name == "$HANDSEED") {
      // Kept aside until finish, where it can only raise the database's seed.
      seed_ = handle_of(first);
      return;
    }
    // These names are kept as text because the tables they name are not read yet.
    for (auto [n, field] : {std::pair{"$CLAYER", &clayer_}, std::pair{"$CELTYPE", &celtype_},
                            std::pair{"$TEXTSTYLE", &textstyle_}, std::pair{"$DIMSTYLE", &dimstyle_},
                            std::pair{"$CMLSTYLE", &cmlstyle_}, std::pair{"$DIMTXSTY", &dimtxsty_}})
      if (name == n) {
        *field = first.value;
        return;
      }
    HeaderVariable* var = find_variable(name);
    // A variable the kit does not hold, or that the file's version does not carry, is skipped.
    if (!var) return;  // one the kit does not hold
    if (name == "$TDCREATE" || name == "$TDUCREATE" || name == "$TDUPDATE" || name == "$TDUUPDATE")
      dates_read_.insert(name);
    // Finds the first group of `code` among this variable's groups, or fails naming the variable.
    auto need = [&](int code) -> const Group& {
      const Group* p = find_in(from, to, code);
      if (!p) fail("header variable " + name + " lacks group " + std::to_string(code), first.line);
      return *p;
    };
    // Parses into the type the variable already holds. Integers, reals and text come from the
    // first value group. Points come from var->code and its +10 and +20 codes: a point of code 10
    // reads 20 as y and 30 as z, with z 0 when 30 is absent.
    std::visit(
        [&](auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::int16_t>)
            x = static_cast<std::int16_t>(int_of(first, -32768, 32767));
          else if constexpr (std::is_same_v<T, std::int32_t>)
            x = static_cast<std::int32_t>(int_of(first, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
          else if constexpr (std::is_same_v<T, double>)
            x = real_of(first);
          else if constexpr (std::is_same_v<T, std::string>)
            x = std::string(first.value);
          else if constexpr (std::is_same_v<T, Point2>)
            x = Point2{real_of(need(var->code)), real_of(need(var->code + 10))};
          else
            x = Point3{real_of(need(var->code)), real_of(need(var->code + 10)),
                       find_in(from, to, var->code + 20) ? real_of(need(var->code + 20)) : 0.0};
        },
        var->value);
    // A variable the versions write under other group codes is one value: its twins hold it too.
    for (HeaderVariable& twin : vars_)
      if (&twin != var && twin.name == name && twin.value.index() == var->value.index()) twin.value = var->value;
  }

  // ---- TABLES ----
  void tables() {
    // Each TABLE marker starts a table whose header groups run to its first record; groups outside
    // a table are skipped to the next code-0 group.
    while (!at_end_of_section()) {
      const Group& g = cur();
      if (!(g.code == 0 && g.value == "TABLE")) {
        ++i_;
        skip_to_zero();
        continue;
      }
      // from is the first group after TABLE; skip_to_zero leaves i_ on the first record or on
      // ENDTAB.
      size_t from = ++i_;
      skip_to_zero();
      // The kind of the table, or -1 for one the kit does not hold (or a second of a kind).
      int kind = -1;
      // The table's group 2 is matched against each kind's DXF name; a kind whose table already
      // exists does not match again, so the first table of a kind wins.
      if (const Group* n = find_in(from, i_, 2))
        for (TableKind k : kTableOrder)
          if (n->value == table_dxf_name(k) && !db_->get<Table>(std_.table(k))) kind = static_cast<int>(k);
      if (kind >= 0) {
        auto t = std::make_unique<Table>(static_cast<TableKind>(kind));
        // The table takes its handle from group 5 of its header; a table without one fails.
        if (const Group* h = find_in(from, i_, 5)) t->handle = handle_of(*h);
        if (!t->handle) fail("a table has no handle", g.line);
        // std_ is pushed to the database right after each table and before any of that table's
        // records are inserted.
        std_.tables[kind] = keep(std::move(t), g.line)->handle;
        db_->set_standard(std_);
      }
      // Each record runs from its code-0 group to the next one. Records of a table the kit does
      // not hold are still walked so i_ stays in step; ENDSEC before ENDTAB fails.
      while (!(cur().code == 0 && cur().value == "ENDTAB")) {
        if (at_end_of_section()) fail("a table has no end", cur().line);
        const Group& rg = cur();
        size_t rfrom = ++i_;
        skip_to_zero();
        if (kind >= 0) record(static_cast<TableKind>(kind), rg, rfrom, i_);
      }
      // Steps past ENDTAB; the statement after the loop steps past ENDSEC.
      ++i_;
    }
    ++i_;
  }

  void record(TableKind kind, const Group& type, size_t from, size_t to) {
    std::unique_ptr<SymbolRecord> rec;
    // A record whose type does not match its table is skipped; the viewport table also takes
    // records typed VPORT.
    if (type.value != table_dxf_name(kind) && !(kind == TableKind::Viewport && type.value == "VPORT")) return;
    switch (kind) {
      case TableKind::Viewport: rec = std::make_unique<ViewportRecord>(); break;
      case TableKind::Linetype: rec = std::make_unique<LinetypeRecord>(); break;
      case TableKind::Layer: rec = std::make_unique<LayerRecord>(); break;
      case TableKind::TextStyle: rec = std::make_unique<TextStyleRecord>(); break;
      case TableKind::View: rec = std::make_unique<ViewRecord>(); break;
      case TableKind::Ucs: rec = std::make_unique<UcsRecord>(); break;
      case TableKind::AppId: rec = std::make_unique<AppIdRecord>(); break;
      case TableKind::DimStyle: rec = std::make_unique<DimStyleRecord>(); break;
      case TableKind::BlockRecord: rec = std::make_unique<BlockRecord>(); break;
    }
    // The record's own groups start where its handle, reactors and owner end.
    size_t k = start(*rec, from, to);
    // Layer colour parts are gathered first and combined after the loop. A layer that gives no
    // colour gets index 7 and no true colour.
    int index = 7;
    long long rgb = -1;
    std::string ltype;
    // A block record's extended data: the application of the groups that follow, and the name
    // that application gives the block.
    std::string_view xdata_app, true_name;
    for (; k < to; ++k) {
      const Group& g = g_[k];
      if (g.code == 2) {
        // R14 files spell the standard records' names in capitals.
        rec->name = record_name_in_database(kind, std::string(g.value));
        continue;
      }
      // In a block record, code 70 is the insert units read below, not flags.
      if (g.code == 70 && kind != TableKind::BlockRecord) {
        rec->flags = int16_of(g);
        continue;
      }
      switch (kind) {
        case TableKind::Viewport: {
          auto& v = static_cast<ViewportRecord&>(*rec);
          if (is_point(g, 10)) point(v.lower_left, g, 10);
          else if (is_point(g, 11)) point(v.upper_right, g, 11);
          else if (is_point(g, 12)) point(v.center, g, 12);
          else if (is_point(g, 13)) point(v.snap_base, g, 13);
          else if (is_point(g, 14)) point(v.snap_spacing, g, 14);
          else if (is_point(g, 15)) point(v.grid_spacing, g, 15);
          else if (is_point(g, 16)) point(v.direction, g, 16);
          else if (is_point(g, 17)) point(v.target, g, 17);
          else if (g.code == 40) v.height = real_of(g);
          else if (g.code == 41) v.aspect_ratio = real_of(g);
          else if (g.code == 42) v.lens_length = real_of(g);
          else if (g.code == 71) v.view_mode = int16_of(g);
          else if (g.code == 72) v.circle_zoom = int16_of(g);
          else if (g.code == 73) v.fast_zoom = int16_of(g);
          else if (g.code == 74) v.ucs_icon = int16_of(g);
          else if (g.code == 76) v.grid_on = int16_of(g);
          break;
        }
        case TableKind::Linetype: {
          auto& lt = static_cast<LinetypeRecord&>(*rec);
          if (g.code == 3) lt.description = g.value;
          else if (g.code == 49) lt.dashes.push_back(real_of(g));
          break;
        }
        case TableKind::Layer: {
          auto& l = static_cast<LayerRecord&>(*rec);
          // The sign of 62 carries the layer's on/off state, so it is only stored here and decoded
          // after the loop.
          if (g.code == 62) index = int16_of(g);
          else if (g.code == 420) rgb = rgb_of(g);
          else if (g.code == 6) ltype = g.value;
          else if (g.code == 370) l.lineweight = static_cast<std::int16_t>(int_of(g, -3, 211));
          else if (g.code == 290) l.plot = int_of(g, 0, 1) != 0;
          else if (g.code == 390) l.set_plot_style(handle_of(g));
          else if (g.code == 347) l.set_material(handle_of(g));
          break;
        }
        case TableKind::TextStyle: {
          auto& t = static_cast<TextStyleRecord&>(*rec);
          if (g.code == 40) t.height = real_of(g);
          else if (g.code == 41) t.width_factor = real_of(g);
          else if (g.code == 50) t.oblique = real_of(g);
          else if (g.code == 71) t.generation = int16_of(g);
          else if (g.code == 42) t.last_height = real_of(g);
          else if (g.code == 3) t.font = g.value;
          else if (g.code == 4) t.big_font = g.value;
          break;
        }
        case TableKind::View: {
          auto& v = static_cast<ViewRecord&>(*rec);
          if (g.code == 40) v.height = real_of(g);
          else if (g.code == 41) v.width = real_of(g);
          else if (is_point(g, 10)) point(v.center, g, 10);
          else if (is_point(g, 11)) point(v.direction, g, 11);
          else if (is_point(g, 12)) point(v.target, g, 12);
          else if (g.code == 42) v.lens_length = real_of(g);
          break;
        }
        case TableKind::Ucs: {
          auto& u = static_cast<UcsRecord&>(*rec);
          if (is_point(g, 10)) point(u.origin, g, 10);
          else if (is_point(g, 11)) point(u.x_axis, g, 11);
          else if (is_point(g, 12)) point(u.y_axis, g, 12);
          break;
        }
        case TableKind::AppId: break;
        case TableKind::DimStyle: {
          auto& d = static_cast<DimStyleRecord&>(*rec);
          switch (g.code) {
            case 40: d.dimscale = real_of(g); break;
            case 41: d.dimasz = real_of(g); break;
            case 42: d.dimexo = real_of(g); break;
            case 43: d.dimdli = real_of(g); break;
            case 44: d.dimexe = real_of(g); break;
            case 140: d.dimtxt = real_of(g); break;
            case 141: d.dimcen = real_of(g); break;
            case 142: d.dimtsz = real_of(g); break;
            case 147: d.dimgap = real_of(g); break;
            case 73: d.dimtih = int16_of(g); break;
            case 74: d.dimtoh = int16_of(g); break;
            case 78: d.dimzin = int16_of(g); break;
            case 271: d.dimdec = int16_of(g); break;
            case 277: d.dimlunit = int16_of(g); break;
            case 340: d.text_style = handle_of(g); break;
            default: break;
          }
          break;
        }
        case TableKind::BlockRecord: {
          auto& b = static_cast<BlockRecord&>(*rec);
          // A 1001 names the application of the groups that follow. Only the first 1000 string
          // under a true-name application is kept as the block's real name.
          if (g.code == 1001) xdata_app = g.value;
          else if (g.code == 1000 && true_name.empty() && is_true_name_app(xdata_app)) true_name = g.value;
          else if (g.code == 340) b.layout = handle_of(g);
          else if (g.code == 70) b.insert_units = int16_of(g);
          else if (g.code == 280) b.explodable = int_of(g, 0, 1) != 0;
          else if (g.code == 281) b.scalable = int_of(g, 0, 1) != 0;
          break;
        }
      }
    }
    // A negative index switches the layer off and its magnitude is the colour: -5 gives off with
    // index 5. An index of 0 or above 255 becomes 7, and a true colour from 420 wins over either.
    if (auto* l = dynamic_cast<LayerRecord*>(rec.get())) {
      l->off = index < 0;
      if (index < 0) index = -index;
      if (index < 1 || index > 255) index = 7;
      l->color = color_of(index, rgb);
      // The layer's line type is queued by the layer's handle, because the line-type table may not
      // be read yet.
      if (!ltype.empty()) ltype_names_.emplace_back(l->handle, ltype);
    }
    if (auto* b = dynamic_cast<BlockRecord*>(rec.get())) {
      // Files of other writers may name model or paper space as an anonymous block ("*U") and
      // give its real name in extended data; the space then takes that name.
      if (b->name.size() > 1 && b->name[0] == '*' && (same_name(true_name, "*Model_Space") || same_name(true_name, "*Paper_Space")))
        b->name = record_name_in_database(kind, std::string(true_name));
      // A paper space with a suffix, such as "*Paper_Space0", is marked as held from AC1015; the
      // plain "*Paper_Space" is not.
      if (b->name.size() > 12 && b->name.compare(0, 12, "*Paper_Space") == 0) b->since = Version::AC1015;
    }
    if (rec->name.empty() || db_->find_record(kind, rec->name)) return;  // nameless or a second one: dropped
    // Insertion errors become read failures at the record's type line.
    try {
      db_->insert_record(kind, std::move(rec));
    } catch (const Error& e) {
      fail(e.text(), type.line);
    }
  }

  // ---- BLOCKS ----
  void blocks() {
    while (!at_end_of_section()) {
      const Group& g = cur();
      // Groups outside a BLOCK marker are skipped to the next code-0 group.
      if (!(g.code == 0 && g.value == "BLOCK")) {
        ++i_;
        skip_to_zero();
        continue;
      }
      size_t from = ++i_;
      skip_to_zero();
      // After the shared start, the BLOCK's groups give common entity data, the name (2), the
      // flags (70) and the base point (10/20/30).
      auto begin = std::make_unique<BlockBegin>();
      size_t k = start(*begin, from, i_);
      std::string name;
      Point3 base;
      int flags = 0;
      for (; k < i_; ++k) {
        const Group& b = g_[k];
        if (common(*begin, b)) continue;
        if (b.code == 2) name = b.value;
        else if (b.code == 70) flags = int16_of(b);
        else if (is_point(b, 10)) point(base, b, 10);
      }
      // The block's record is found first through the BLOCK's owner handle, then by name when a
      // block-record table exists.
      auto* rec = db_->get<BlockRecord>(begin->owner);
      if (!rec && std_.table(TableKind::BlockRecord)) rec = db_->get<BlockRecord>(db_->find_record(TableKind::BlockRecord, name));
      if (!rec || db_->object(rec->block_begin)) {
        entities(0, true);  // a block no record names, or a second one: dropped
        continue;
      }
      // The begin marker takes the record as owner and the record's version; the record takes its
      // base point and flags from the BLOCK.
      begin->owner = rec->handle;
      begin->since = rec->since;
      rec->base_point = base;
      rec->flags = flags;
      rec->block_begin = keep(std::move(begin), g.line)->handle;
      // Entities up to and including ENDBLK go into this record.
      entities(rec->handle, true);
    }
    ++i_;
  }

  // ---- entities ----
  // Reads entities up to ENDSEC or, in a block, up to and with its ENDBLK; into `block` (for
  // the ENTITIES section: the space each names) or, for a block to drop, nowhere.
  void entities(Handle block, bool in_block) {
    while (true) {
      const Group& g = cur();
      // ENDSEC inside a block means its ENDBLK is missing, which fails.
      if (at_end_of_section()) {
        if (in_block) fail("a block has no end", g.line);
        ++i_;
        return;
      }
      if (g.code != 0) fail("an entity was expected", g.line);
      std::string kind(g.value);
      size_t from = ++i_;
      // The entity's groups are [from, i_), and i_ now rests on the next code-0 group.
      skip_to_zero();
      if (kind == "ENDBLK") {
        if (!in_block) fail("a block end outside a block", g.line);
        // An end marker is kept only when `block` names a record, so a dropped block stores none.
        if (auto* rec = db_->get<BlockRecord>(block)) {
          auto end = std::make_unique<BlockEnd>();
          size_t k = start(*end, from, i_);
          for (; k < i_; ++k) common(*end, g_[k]);
          end->owner = block;
          end->since = rec->since;
          rec->block_end = keep(std::move(end), g.line)->handle;
        }
        return;
      }
      // Entities of a dropped block are passed over without being counted as skipped.
      if (in_block && !block) continue;
      entity(kind, g.line, from, i_, block);
    }
  }

  void skipped(const std::string& kind) {
    // Counts are kept only when a report was given: one total and one per kind.
    if (!rep_) return;
    ++rep_->entities_skipped;
    ++rep_->skipped_by_kind[kind];
  }

  // Reads the groups every entity shares. It returns true when it used the group, so callers skip
  // their own checks.
  bool common(Entity& e, const Group& g) {
    switch (g.code) {
      case 8: {
        std::string n(g.value);
        // The layer is looked up at once when a layer table exists. Otherwise, or when no record
        // matches, the name is queued under the entity's handle, which start must already have
        // read.
        e.layer = std_.table(TableKind::Layer) ? db_->find_record(TableKind::Layer, n) : 0;
        if (!e.layer) layer_names_.emplace_back(e.handle, n);
        return true;
      }
      // Line types are always queued and resolved only in finish.
      case 6: ltype_names_.emplace_back(e.handle, std::string(g.value)); return true;
      case 62: {
        int idx = int16_of(g);
        // An index never replaces a true colour already set by 420, whichever comes first; a
        // negative index is taken by its magnitude.
        if (!e.color.is_true_color()) e.color = color_of(idx < 0 ? -idx : idx, -1);
        return true;
      }
      // A true colour always replaces an index colour.
      case 420: e.color = color_of(0, rgb_of(g)); return true;
      case 370: e.lineweight = static_cast<int>(int_of(g, -3, 211)); return true;
      case 48: e.set_linetype_scale(real_of(g)); return true;
      case 60: e.invisible = int_of(g, 0, 1) != 0; return true;
      case 67: e.in_paper_space = int_of(g, 0, 1) != 0; return true;
      default: return false;
    }
  }

  void entity(const std::string& kind, size_t line, size_t from, size_t to, Handle block) {
    std::unique_ptr<Entity> e;
    // Only these kinds are modelled, with ARC and CIRCLE sharing Arc; any other kind is counted as
    // skipped and its groups ignored.
    if (kind == "LINE") e = std::make_unique<Line>();
    else if (kind == "ARC" || kind == "CIRCLE") e = std::make_unique<Arc>();
    else if (kind == "LWPOLYLINE") e = std::make_unique<Polyline>();
    else if (kind == "INSERT") e = std::make_unique<BlockReference>();
    else if (kind == "HATCH") e = std::make_unique<Hatch>();
    else return skipped(kind);
    // The queue lengths are remembered so a dropped entity leaves no queued names behind.
    const size_t names_before = layer_names_.size(), ltypes_before = ltype_names_.size();
    auto drop = [&] {
      layer_names_.resize(names_before);
      ltype_names_.resize(ltypes_before);
      skipped(kind);
    };
    size_t k = start(*e, from, to);
    if (auto* l = dynamic_cast<Line*>(e.get())) {
      for (; k < to; ++k) {
        const Group& g = g_[k];
        if (common(*l, g)) continue;
        if (is_point(g, 10)) point(l->start, g, 10);
        else if (is_point(g, 11)) point(l->end, g, 11);
        else if (is_point(g, 210)) point(l->normal, g, 210);
        else if (g.code == 39) l->thickness = real_of(g);
      }
    } else if (auto* a = dynamic_cast<Arc*>(e.get())) {
      for (; k < to; ++k) {
        const Group& g = g_[k];
        if (common(*a, g)) continue;
        if (is_point(g, 10)) point(a->center, g, 10);
        else if (is_point(g, 210)) point(a->normal, g, 210);
        else if (g.code == 40) a->radius = real_of(g);
        else if (g.code == 39) a->thickness = real_of(g);
        else if (g.code == 50) a->start_angle = Arc::normalize_angle(real_of(g) * kDegToRad);
        else if (g.code == 51) a->end_angle = Arc::normalize_angle(real_of(g) * kDegToRad);
      }
      // A circle has no angles (any it gives are not its own).
      if (kind == "CIRCLE") a->set_circle(true);
    } else if (auto* p = dynamic_cast<Polyline*>(e.get())) {
      // widths records whether any vertex was given a start or end width.
      bool widths = false;
      Point3 normal{0, 0, 1};
      VertexList& vs = p->vertices;
      // Changes the last vertex read.
      auto last = [&vs](auto change) {
        if (vs.empty()) return;
        Polyline::Vertex v = vs.back();
        change(v);
        vs.set(vs.size() - 1, v);
      };
      for (; k < to; ++k) {
        const Group& g = g_[k];
        if (common(*p, g)) continue;
        switch (g.code) {
          // Each 10 starts a new vertex whose y stays 0 until its 20 arrives.
          case 10: vs.push_back({real_of(g), 0}); break;
          case 20: last([&](Polyline::Vertex& v) { v.y = real_of(g); }); break;
          case 40: last([&](Polyline::Vertex& v) { v.start_width = real_of(g); }); widths = !vs.empty() || widths; break;
          case 41: last([&](Polyline::Vertex& v) { v.end_width = real_of(g); }); widths = !vs.empty() || widths; break;
          case 42: last([&](Polyline::Vertex& v) { v.bulge = real_of(g); }); break;
          case 43: p->set_constant_width(real_of(g)); break;
          case 38: p->set_elevation(real_of(g)); break;
          case 39: p->set_thickness(real_of(g)); break;
          // Bit 1 of the flags marks the polyline closed, so 129 counts as closed too.
          case 70: p->set_closed((int16_of(g) & 1) != 0); break;
          default: if (is_point(g, 210)) point(normal, g, 210); break;
        }
      }
      p->set_normal(normal);
      // When any width was read, a width of 0 is stored as -1 on every vertex: widths (0, 2)
      // become (-1, 2).
      if (widths)
        for (size_t i = 0; i < vs.size(); ++i) {
          Polyline::Vertex v = vs[i];
          vs.set_widths(i, v.start_width == 0 ? -1 : v.start_width, v.end_width == 0 ? -1 : v.end_width);
        }
    } else if (auto* r = dynamic_cast<BlockReference*>(e.get())) {
      for (; k < to; ++k) {
        const Group& g = g_[k];
        if (common(*r, g)) continue;
        // The block is found by name only when a block-record table exists; otherwise it stays
        // unset and the reference is dropped below.
        if (g.code == 2 && std_.table(TableKind::BlockRecord))
          r->block = db_->find_record(TableKind::BlockRecord, std::string(g.value));
        else if (is_point(g, 10)) point(r->position, g, 10);
        else if (is_point(g, 210)) point(r->normal, g, 210);
        else if (g.code == 41) r->scale.x = real_of(g);
        else if (g.code == 42) r->scale.y = real_of(g);
        else if (g.code == 43) r->scale.z = real_of(g);
        else if (g.code == 50) r->rotation = real_of(g) * kDegToRad;
      }
      // A reference to no known block, or to a layout's own block, is dropped.
      if (!r->block || db_->at<BlockRecord>(r->block).is_layout_block()) return drop();
    } else if (!hatch(static_cast<Hatch&>(*e), k, to)) {
      return drop();
    }
    // The space or block the entity belongs to: its owner, else the one its section names.
    auto* owner = db_->get<BlockRecord>(e->owner);
    // An owner that is not a block record, or that differs from the block being read, is replaced.
    // Inside a block the block is used; in ENTITIES the space chosen by group 67 is used.
    if (!owner || (block && owner->handle != block)) {
      Handle space = block;
      if (!space && std_.table(TableKind::BlockRecord))
        space = db_->find_record(TableKind::BlockRecord, e->in_paper_space ? "*Paper_Space" : "*Model_Space");
      owner = db_->get<BlockRecord>(space);
    }
    // With no space found, the entity is dropped along with its queued names.
    if (!owner) return drop();
    e->owner = owner->handle;
    owner->entities.push_back(keep(std::move(e), line)->handle);
    if (rep_) ++rep_->entities_read;
  }

  // A hatch of line and arc edges or polyline paths, with its pattern and gradient; false for one
  // with edges of other kinds (elliptic arcs, splines).
  bool hatch(Hatch& h, size_t k, size_t to) {
    const size_t from = k;
    // The very next group must have `code`; need consumes it, which makes boundary and pattern
    // data strictly ordered.
    auto need = [&](int code) -> const Group& {
      if (k >= to || g_[k].code != code)
        fail("a hatch lacks group " + std::to_string(code), k < to ? g_[k].line : g_[from - 1].line);
      return g_[k++];
    };
    // A count of items of `each` groups at least among those that follow.
    auto count = [&](const Group& g, long long each) { return int_of(g, 0, static_cast<long long>(to - k) / each); };
    // The hatch's own groups run until the loop count (91); a hatch with no 91 keeps no boundary
    // and is still accepted.
    for (; k < to && g_[k].code != 91; ++k) {
      const Group& g = g_[k];
      if (common(h, g)) continue;
      if (g.code == 30) h.elevation = real_of(g);
      else if (is_point(g, 210)) point(h.normal, g, 210);
      else if (g.code == 2) h.pattern = g.value;
      else if (g.code == 70) h.solid = int_of(g, 0, 1) != 0;
      else if (g.code == 71) h.associative = int_of(g, 0, 1) != 0;
    }
    if (k >= to) return true;
    const Group& loop_count = g_[k++];
    long long loops = count(loop_count, 2);
    for (long long n = 0; n < loops; ++n) {
      Hatch::Loop loop;
      loop.flags = static_cast<int>(int_of(need(92), 0, 0x7FFFFFFF));
      // A polyline path gives a bulge flag (72), a closed flag (73), a vertex count (93), then
      // 10/20 for each vertex.
      if (loop.is_polyline()) {
        bool bulges = int_of(need(72), 0, 1) != 0;
        loop.closed = int_of(need(73), 0, 1) != 0;
        long long vertices = count(need(93), 2);
        for (long long v = 0; v < vertices; ++v) {
          Hatch::PathVertex pv;
          pv.point.x = real_of(need(10));
          pv.point.y = real_of(need(20));
          // Even with the bulge flag set, a 42 is read only when it is the next group, so a
          // missing bulge leaves the default.
          if (bulges && k < to && g_[k].code == 42) pv.bulge = real_of(g_[k++]);
          loop.vertices.push_back(pv);
        }
      } else {
        long long edges = count(need(93), 3);
        for (long long c = 0; c < edges; ++c) {
          // Edge types 1 to 4 pass the range check; only 1 (line) and 2 (arc) are read, and any
          // other ends the hatch with false.
          long long type = int_of(need(72), 1, 4);
          Hatch::Edge ed;
          if (type == 1) {
            ed.kind = Hatch::Edge::Kind::Line;
            ed.start.x = real_of(need(10));
            ed.start.y = real_of(need(20));
            ed.end.x = real_of(need(11));
            ed.end.y = real_of(need(21));
          } else if (type == 2) {
            ed.kind = Hatch::Edge::Kind::Arc;
            ed.center.x = real_of(need(10));
            ed.center.y = real_of(need(20));
            ed.radius = real_of(need(40));
            ed.start_angle = real_of(need(50)) * kDegToRad;
            ed.end_angle = real_of(need(51)) * kDegToRad;
            ed.counter_clockwise = int_of(need(73), 0, 1) != 0;
          } else {
            return false;
          }
          loop.edges.push_back(ed);
        }
      }
      // A source-boundary count (97) is optional; each source is a 330 handle.
      if (k < to && g_[k].code == 97) {
        const Group& source_count = g_[k++];
        long long sources = count(source_count, 1);
        for (long long s = 0; s < sources; ++s) loop.sources.push_back(handle_of(need(330)));
      }
      h.loops.push_back(std::move(loop));
    }
    // The style, the pattern, the seed points and the gradient.
    for (; k < to;) {
      const Group& g = g_[k++];
      switch (g.code) {
        case 75: h.style = static_cast<int>(int_of(g, 0, 2)); break;
        case 76: h.pattern_type = static_cast<int>(int_of(g, 0, 2)); break;
        case 52: h.pattern_angle = real_of(g) * kDegToRad; break;
        case 41: h.pattern_scale = real_of(g); break;
        case 77: h.pattern_double = int_of(g, 0, 1) != 0; break;
        case 78: {
          // Each pattern line needs at least six groups: 53, 43, 44, 45, 46 and 79, followed by
          // its 49 dashes.
          const long long lines = count(g, 6);
          for (long long n = 0; n < lines; ++n) {
            Hatch::PatternLine l;
            l.angle = real_of(need(53)) * kDegToRad;
            l.base.x = real_of(need(43));
            l.base.y = real_of(need(44));
            l.offset.x = real_of(need(45));
            l.offset.y = real_of(need(46));
            const long long dashes = count(need(79), 1);
            for (long long d = 0; d < dashes; ++d) l.dashes.push_back(real_of(need(49)));
            h.pattern_lines.push_back(std::move(l));
          }
          break;
        }
        case 47: h.pixel_size = real_of(g); break;
        case 98: {
          const long long seeds = count(g, 2);
          for (long long n = 0; n < seeds; ++n) {
            Point2 p;
            p.x = real_of(need(10));
            p.y = real_of(need(20));
            h.seeds.push_back(p);
          }
          break;
        }
        case 450: h.gradient_fill = int_of(g, 0, 1) != 0; break;
        case 452: h.gradient.single_color = int_of(g, 0, 1) != 0; break;
        case 460: h.gradient.angle = real_of(g); break;
        case 461: h.gradient.shift = real_of(g); break;
        case 462: h.gradient.tint = real_of(g); break;
        // Each 463 starts a gradient colour as ByLayer; a following 63 or 421 sets that colour,
        // and one with no 463 before it is ignored.
        case 463: h.gradient.colors.push_back({real_of(g), Color::by_layer()}); break;
        case 63:
          if (!h.gradient.colors.empty()) h.gradient.colors.back().color = color_of(int16_of(g), -1);
          break;
        case 421:
          if (!h.gradient.colors.empty()) h.gradient.colors.back().color = color_of(0, rgb_of(g));
          break;
        case 470: h.gradient.name = g.value; break;
        default: break;
      }
    }
    // A gradient's colours and name belong to a gradient fill alone.
    if (!h.gradient_fill) h.gradient = Hatch::Gradient{};
    return true;
  }

  // ---- OBJECTS ----
  void objects() {
    bool first = true;
    while (!at_end_of_section()) {
      const Group& g = cur();
      // Every object starts with a code-0 group naming its kind; its groups run to the next code-0
      // group.
      if (g.code != 0) fail("an object was expected", g.line);
      std::string_view kind = g.value;
      size_t from = ++i_;
      skip_to_zero();
      Object* o = object(kind, g.line, from, i_);
      // Only the section's first object can become the named-object dictionary, and only when it
      // is a dictionary.
      if (first && o && o->type() == ObjectType::Dictionary) std_.named_objects = o->handle;
      first = false;
    }
    ++i_;
  }

  Object* object(std::string_view kind, size_t line, size_t from, size_t to) {
    // Returns the kept object, or null for a kind the kit does not model, whose groups have then
    // been passed over.
    if (kind == "DICTIONARY" || kind == "ACDBDICTIONARYWDFLT") {
      std::unique_ptr<Dictionary> d;
      if (kind == "DICTIONARY") d = std::make_unique<Dictionary>();
      else d = std::make_unique<DictionaryWithDefault>();
      std::string name;
      for (size_t k = start(*d, from, to); k < to; ++k) {
        const Group& g = g_[k];
        if (g.code == 280) d->hard_owner = int_of(g, 0, 1) != 0;
        else if (g.code == 281) d->cloning = int16_of(g);
        else if (g.code == 3) name = g.value;
        else if ((g.code == 350 || g.code == 360) && !name.empty()) {
          d->entries.emplace_back(name, handle_of(g));
          name.clear();
        } else if (g.code == 340 && kind != "DICTIONARY") {
          static_cast<DictionaryWithDefault&>(*d).default_entry = handle_of(g);
        }
      }
      return keep(std::move(d), line);
    }
    if (kind == "ACDBPLACEHOLDER") {
      auto p = std::make_unique<PlaceHolder>();
      // A placeholder has only the shared start; it is always marked as held from AC1015.
      start(*p, from, to);
      p->since = Version::AC1015;
      return keep(std::move(p), line);
    }
    if (kind == "LAYOUT") return keep(layout(from, to), line);
    if (kind == "MLINESTYLE") {
      auto m = std::make_unique<MLineStyle>();
      // Emptied so the style holds only the elements the file lists.
      m->elements.clear();
      bool in_elements = false;
      for (size_t k = start(*m, from, to); k < to; ++k) {
        const Group& g = g_[k];
        if (g.code == 2) m->name = g.value;
        else if (g.code == 70) m->flags = int16_of(g);
        else if (g.code == 3) m->description = g.value;
        else if (g.code == 62 && !in_elements) m->fill_color = color_of(int16_of(g), -1);
        else if (g.code == 51) m->start_angle = real_of(g);
        else if (g.code == 52) m->end_angle = real_of(g);
        else if (g.code == 71) in_elements = true;
        else if (g.code == 49) m->elements.push_back({real_of(g), Color::by_layer(), "BYLAYER"});
        else if (g.code == 62 && !m->elements.empty()) m->elements.back().color = color_of(int16_of(g), -1);
        else if (g.code == 6 && !m->elements.empty()) m->elements.back().linetype = g.value;
      }
      return keep(std::move(m), line);
    }
    if (kind == "RASTERVARIABLES") {
      auto r = std::make_unique<RasterVariables>();
      for (size_t k = start(*r, from, to); k < to; ++k) {
        const Group& g = g_[k];
        if (g.code == 70) r->frame = int16_of(g);
        else if (g.code == 71) r->quality = int16_of(g);
        else if (g.code == 72) r->units = int16_of(g);
      }
      return keep(std::move(r), line);
    }
    if (kind == "MATERIAL") {
      auto m = std::make_unique<Material>();
      for (size_t k = start(*m, from, to); k < to; ++k)
        if (g_[k].code == 1) m->name = g_[k].value;
      m->since = Version::AC1021;
      return keep(std::move(m), line);
    }
    return nullptr;  // an object kind the kit does not model
  }

  std::unique_ptr<Layout> layout(size_t from, size_t to) {
    auto l = std::make_unique<Layout>();
    l->since = Version::AC1015;
    bool layout_part = false;
    for (size_t k = start(*l, from, to); k < to; ++k) {
      const Group& g = g_[k];
      // Group 100 subclass markers split the plot settings from the layout's own part. The same
      // codes mean different fields in each: 70 is the plot flags before "AcDbLayout" and the
      // layout flags after it.
      if (g.code == 100) {
        layout_part = g.value == "AcDbLayout";
        continue;
      }
      if (layout_part) {
        switch (g.code) {
          case 1: l->name = g.value; break;
          case 70: l->layout_flags = int16_of(g); break;
          case 71: l->tab_order = int16_of(g); break;
          case 146: l->elevation = real_of(g); break;
          case 76: l->ucs_ortho_type = int16_of(g); break;
          // The owner 330 has already been taken by start, so this 330 is the layout's block
          // record.
          case 330: l->block_record = handle_of(g); break;
          case 331: l->last_viewport = handle_of(g); break;
          default:
            if (is_point(g, 10)) point(l->limits_min, g, 10);
            else if (is_point(g, 11)) point(l->limits_max, g, 11);
            else if (is_point(g, 12)) point(l->insertion_base, g, 12);
            else if (is_point(g, 14)) point(l->extents_min, g, 14);
            else if (is_point(g, 15)) point(l->extents_max, g, 15);
            else if (is_point(g, 13)) point(l->ucs_origin, g, 13);
            else if (is_point(g, 16)) point(l->ucs_x_axis, g, 16);
            else if (is_point(g, 17)) point(l->ucs_y_axis, g, 17);
            break;
        }
        continue;
      }
      switch (g.code) {
        case 1: l->page_setup_name = g.value; break;
        case 2: l->printer = g.value; break;
        case 4: l->paper_size = g.value; break;
        case 6: l->plot_view_name = g.value; break;
        case 7: l->style_sheet = g.value; break;
        case 40: l->margin_left = real_of(g); break;
        case 41: l->margin_bottom = real_of(g); break;
        case 42: l->margin_right = real_of(g); break;
        case 43: l->margin_top = real_of(g); break;
        case 44: l->paper_width = real_of(g); break;
        case 45: l->paper_height = real_of(g); break;
        case 46: l->plot_origin.x = real_of(g); break;
        case 47: l->plot_origin.y = real_of(g); break;
        case 48: l->plot_window_min.x = real_of(g); break;
        case 49: l->plot_window_min.y = real_of(g); break;
        case 140: l->plot_window_max.x = real_of(g); break;
        case 141: l->plot_window_max.y = real_of(g); break;
        case 142: l->custom_scale_numerator = real_of(g); break;
        case 143: l->custom_scale_denominator = real_of(g); break;
        case 70: l->plot_flags = int16_of(g); break;
        case 72: l->paper_units = int16_of(g); break;
        case 73: l->plot_rotation = int16_of(g); break;
        case 74: l->plot_type = int16_of(g); break;
        case 75: l->standard_scale = int16_of(g); break;
        case 147: l->scale_factor = real_of(g); break;
        case 148: l->paper_image_origin.x = real_of(g); break;
        case 149: l->paper_image_origin.y = real_of(g); break;
        default: break;
      }
    }
    return l;
  }

  // A block that holds a reference to itself, directly or through other blocks, would place
  // itself without end: such a file is refused.
  void refuse_cycles() {
    // kNew is unvisited, kOpen is on the current path, and kDone has been fully explored.
    enum : char { kNew, kOpen, kDone };
    std::unordered_map<Handle, char> state;
    // Every record of the block-record table is tried as a root, so blocks no space places are
    // checked too.
    for (Handle root : db_->at<Table>(db_->standard().table(TableKind::BlockRecord)).records) {
      if (state[root] != kNew) continue;
      // Depth-first over the blocks each one places: (block, index of its next entity).
      std::vector<std::pair<Handle, size_t>> stack{{root, 0}};
      state[root] = kOpen;
      while (!stack.empty()) {
        // next is advanced before any push, since emplace_back may move the stack's elements and
        // invalidate these references.
        auto& [block, next] = stack.back();
        const auto& ents = db_->at<BlockRecord>(block).entities;
        if (next == ents.size()) {
          state[block] = kDone;
          stack.pop_back();
          continue;
        }
        auto* ref = db_->get<BlockReference>(ents[next++]);
        if (!ref) continue;
        // A reference to a block still open on the path closes a cycle. Blocks already done are
        // not walked again, so each block is explored once.
        char& s = state[ref->block];
        if (s == kOpen)
          fail("block " + db_->at<BlockRecord>(ref->block).name + " holds a reference to itself", 0);
        if (s == kNew) {
          s = kOpen;
          stack.emplace_back(ref->block, 0);
        }
      }
    }
  }

  // ---- after the last section ----
  void finish() {
    // What belonged to objects the kit does not model (the extension dictionaries of visual
    // styles or of paper-space viewports, say) goes with them, and so do the references to
    // objects the file lacks or the kit does not model.
    if (!db_->get<Dictionary>(std_.named_objects)) std_.named_objects = 0;
    db_->set_standard(std_);
    db_->drop_unowned_objects();
    // (The standard dictionaries get their first versions as the database completes them, and a
    // layout that names no space the file holds goes then.)
    db_->for_each_object([this](const Object* o) {
      // Dictionaries with a default are marked as held from at least AC1015.
      if (o->type() == ObjectType::DictionaryWithDefault) db_->object(o->handle)->since = std::max(o->since, Version::AC1015);
    });
    try {
      // The file's seed only ever raises the database's seed.
      if (seed_ >= db_->handle_seed()) db_->set_handle_seed(seed_);
      db_->complete_standard_objects();
    } catch (const Error& e) {
      fail(e.text(), 0);
    }
    // Taken after completion, so it holds the handles of the completed standard objects.
    const StandardObjects& s = db_->standard();

    // Names that waited for every record: a layer no table listed is made; a line type no table
    // lists is ByLayer.
    for (const auto& [h, name] : layer_names_) {
      // An entity dropped after its name was queued gets no layer made for it.
      if (!db_->get<Entity>(h)) continue;  // one that was dropped
      Handle layer = db_->find_record(TableKind::Layer, name);
      if (!layer) {
        try {
          // A layer named only by entities is made with colour 7; later entities with the same
          // name then find it.
          layer = db_->add_layer(name, Color::from_index(7));
        } catch (const Error& e) {
          fail(std::string("an entity's layer cannot be added: ") + e.text(), 0);
        }
      }
      if (auto* e = db_->get<Entity>(h)) e->layer = layer;
    }
    // The queue holds both layers and entities. An unknown name leaves a layer at 0, which the
    // next loop turns into Continuous, and gives an entity ByLayer.
    for (const auto& [h, name] : ltype_names_) {
      Handle lt = db_->find_record(TableKind::Linetype, name);
      if (auto* layer = db_->get<LayerRecord>(h)) layer->linetype = lt;
      else if (auto* e = db_->get<Entity>(h)) e->linetype = lt ? lt : s.ltype_bylayer;
    }
    // Layers without a valid line type, plot style or material, and dimension styles without a
    // valid text style, fall back to the standard objects.
    for (Handle t : {s.table(TableKind::Layer), s.table(TableKind::DimStyle)})
      for (Handle h : db_->at<Table>(t).records) {
        if (auto* l = db_->get<LayerRecord>(h)) {
          if (!db_->get<LinetypeRecord>(l->linetype)) l->linetype = s.ltype_continuous;
          if (!db_->object(l->plot_style())) l->set_plot_style(s.normal_plot_style);
          if (!db_->object(l->material())) l->set_material(s.material_global);
        } else if (auto* d = db_->get<DimStyleRecord>(h)) {
          if (!db_->get<TextStyleRecord>(d->text_style)) d->text_style = s.text_style_standard;
        }
      }
    // Every entity of each block, its begin and end markers included, gets layer 0 and ByLayer
    // when unset. Its paper-space flag follows the block it sits in, replacing any group 67.
    for (Handle b : db_->at<Table>(s.table(TableKind::BlockRecord)).records) {
      auto& rec = db_->at<BlockRecord>(b);
      std::vector<Handle> all = rec.entities;
      all.push_back(rec.block_begin);
      all.push_back(rec.block_end);
      for (Handle h : all) {
        auto* e = db_->get<Entity>(h);
        if (!e) continue;
        if (!e->layer) e->layer = s.layer0;
        if (!e->linetype) e->linetype = s.ltype_bylayer;
        e->in_paper_space = (b == s.paper_space);
      }
      // A layout handle that does not name a Layout is cleared.
      if (!db_->get<Layout>(rec.layout)) rec.layout = 0;
    }

    // Runs after every reference is kept, so all cycles through kept blocks are seen.
    refuse_cycles();

    // The current records and layout.
    auto current = [this](Handle& field, TableKind k, const std::string& name) {
      // A field changes only when the header gave a name and a record matches it; otherwise the
      // database's value stays.
      if (!name.empty())
        if (Handle h = db_->find_record(k, name)) field = h;
    };
    current(db_->current_layer, TableKind::Layer, clayer_);
    current(db_->current_linetype, TableKind::Linetype, celtype_);
    current(db_->current_text_style, TableKind::TextStyle, textstyle_);
    current(db_->current_dimstyle, TableKind::DimStyle, dimstyle_);
    current(db_->dim_text_style, TableKind::TextStyle, dimtxsty_);
    if (db_->dim_text_style == db_->current_text_style) db_->dim_text_style = 0;  // follows the current one
    // The multiline style matches either the dictionary entry name or the style's own name,
    // ignoring case; the last match wins.
    if (!cmlstyle_.empty())
      for (const auto& [n, h] : db_->at<Dictionary>(s.mlinestyle_dict).entries)
        if (auto* m = db_->get<MLineStyle>(h); m && (same_text(n, cmlstyle_) || same_text(m->name, cmlstyle_)))
          db_->current_mlinestyle = h;
    const HeaderVariable* tile = db_->header().find("$TILEMODE");
    // $TILEMODE 0 makes the paper-space layout current, provided that space and its layout exist.
    const bool paper = tile && std::holds_alternative<std::int16_t>(tile->value) && std::get<std::int16_t>(tile->value) == 0;
    if (auto* ps = db_->get<BlockRecord>(s.paper_space); paper && ps && db_->get<Layout>(ps->layout))
      db_->current_layout = ps->layout;
    // The file's version is set last, after every object is in place.
    if (version_) db_->set_version(*version_);
  }
};

}  // namespace

namespace {

// Whether the header says the texts are ANSI_1252 (or names no code page) in a version before
// 2007, and the file holds a byte or an escape that makes a difference.
bool in_ansi_1252(const std::vector<Group>& groups) {
  std::optional<Version> version;
  // A file that names no code page is taken as ANSI_1252.
  std::string_view code_page = "ANSI_1252";
  // Only groups before the first ENDSEC are scanned: each 9 naming $ACADVER or $DWGCODEPAGE,
  // together with the group after it.
  for (size_t i = 0; i + 1 < groups.size(); ++i) {
    const Group& g = groups[i];
    if (g.code == 0 && g.value == "ENDSEC") break;
    if (g.code != 9) continue;
    if (g.value == "$ACADVER" && groups[i + 1].code == 1) version = version_from_name(groups[i + 1].value);
    if (g.value == "$DWGCODEPAGE" && groups[i + 1].code == 3) code_page = groups[i + 1].value;
  }
  // Files from AC1021 on, files of another code page, and files with no readable version are left
  // as they are.
  if (!version || *version >= Version::AC1021 || code_page != "ANSI_1252") return false;
  for (const Group& g : groups) {
    // Any value holding a \U+ escape in either case, or any byte of 0x80 or above, makes
    // converting worthwhile.
    if (g.value.find("\\U+") != std::string_view::npos || g.value.find("\\u+") != std::string_view::npos) return true;
    for (unsigned char c : g.value)
      if (c >= 0x80) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<Database> read(std::string_view bytes, ReadReport* report) {
  // The report is reset first, so its counts cover only this read.
  if (report) *report = {};
  // A binary DXF file starts with this sentinel, its NUL included.
  constexpr std::string_view kBinarySentinel("AutoCAD Binary DXF\r\n\x1a\0", 22);
  // The binary form is refused outright, before any splitting.
  if (bytes.substr(0, kBinarySentinel.size()) == kBinarySentinel)
    fail("the file is a binary DXF file; the kit reads ASCII DXF only", 0);
  // A DWG file starts with its version code ("AC1009", "AC2.10", "MC0.0"): no DXF file does.
  if (bytes.size() >= 4 && ((bytes[0] == 'A' && bytes[1] == 'C' && std::isdigit(static_cast<unsigned char>(bytes[2]))) ||
                            bytes.substr(0, 4) == "MC0.")) {
    // At most six letters, digits or dots of the leading version code are quoted in the message.
    size_t n = 0;
    while (n < 6 && n < bytes.size() && (std::isalnum(static_cast<unsigned char>(bytes[n])) || bytes[n] == '.')) ++n;
    fail("the file is a DWG drawing of version " + std::string(bytes.substr(0, n)) + ", not a DXF file", 0);
  }
  std::vector<Group> groups = tokenize(bytes);
  // Before 2007 the texts are in the code page the header names: the kit's (ANSI_1252, other
  // characters as \U+XXXX escapes) is turned into UTF-8; from 2007 they are UTF-8 already.
  if (in_ansi_1252(groups)) {
    // The whole input is converted and split again. The first groups view `bytes` and are
    // discarded; `text` outlives the Reader, whose groups view it.
    const std::string text = ansi_1252_to_utf8(bytes);
    return Reader(tokenize(text), report).run();
  }
  return Reader(std::move(groups), report).run();
}

std::unique_ptr<Database> read_file(const std::string& path, ReadReport* report) {
  // Opened in binary mode, so carriage returns reach tokenize and trim removes them there.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw Error(ErrorCode::FileError, "cannot open the drawing " + path);
  std::string bytes;
  char buf[1 << 16];
  size_t n;
  // The size limit is checked before each append, so the string never grows beyond 1 GiB.
  constexpr size_t kMax = size_t{1} << 30;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (bytes.size() + n > kMax) {
      std::fclose(f);
      throw Error(ErrorCode::FileError, "the drawing " + path + " is larger than 1 GiB");
    }
    bytes.append(buf, n);
  }
  // ferror tells a failed read apart from a normal end of file once the loop stops.
  bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) throw Error(ErrorCode::FileError, "cannot read the drawing " + path);
  return read(bytes, report);
}

}  // namespace kit::dxf
