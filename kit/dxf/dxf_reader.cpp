#include "kit/dxf/dxf_reader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "kit/error.h"

namespace kit::dxf {

namespace {

constexpr double kDegToRad = kPi / 180.0;

struct Group {
  int code;
  std::string_view value;
  size_t line;  // of the code, 1-based
};

[[noreturn]] void fail(const std::string& why, size_t line) {
  throw Error(ErrorCode::FileError,
              "cannot read the drawing: " + why + (line ? " (line " + std::to_string(line) + ")" : ""));
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Splits the text into group-code / value pairs. The pairs point into the input.
std::vector<Group> tokenize(std::string_view text) {
  std::vector<Group> groups;
  size_t pos = 0, line = 0;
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
    if (c.empty() && pos >= text.size()) break;
    int code = 0;
    auto r = std::from_chars(c.data(), c.data() + c.size(), code);
    if (c.empty() || r.ec != std::errc() || r.ptr != c.data() + c.size() || code < 0 || code > 1071)
      fail("a group code is not a number from 0 to 1071", line);
    size_t code_at = line;
    if (!next_line(value_line)) fail("the file ends after a group code", code_at);
    std::string_view v = value_line;
    if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
    groups.push_back({code, code == 1 || code == 3 ? v : trim(v), code_at});
    if (code == 0 && trim(v) == "EOF") break;
  }
  return groups;
}

double real_of(const Group& g) {
  double d = 0;
  auto r = std::from_chars(g.value.data(), g.value.data() + g.value.size(), d);
  if (g.value.empty() || r.ec != std::errc() || r.ptr != g.value.data() + g.value.size() || !std::isfinite(d))
    fail("group " + std::to_string(g.code) + " holds no real number", g.line);
  return d;
}

long long int_of(const Group& g, long long lo, long long hi) {
  long long v = 0;
  auto r = std::from_chars(g.value.data(), g.value.data() + g.value.size(), v);
  if (g.value.empty() || r.ec != std::errc() || r.ptr != g.value.data() + g.value.size() || v < lo || v > hi)
    fail("group " + std::to_string(g.code) + " holds no integer in range", g.line);
  return v;
}

class Reader {
 public:
  Reader(std::vector<Group> g, ReadReport* rep) : g_(std::move(g)), rep_(rep) {}

  std::unique_ptr<Database> run() {
    db_ = std::make_unique<Database>();
    bool saw_eof = false;
    while (i_ < g_.size()) {
      const Group& g = g_[i_];
      if (g.code == 0 && g.value == "EOF") {
        saw_eof = true;
        break;
      }
      if (g.code == 999) {
        ++i_;
        continue;
      }
      if (g.code != 0 || g.value != "SECTION") fail("a section was expected", g.line);
      ++i_;
      if (i_ >= g_.size() || g_[i_].code != 2) fail("a section has no name", g.line);
      std::string_view name = g_[i_].value;
      ++i_;
      if (name == "HEADER") header();
      else if (name == "TABLES") tables();
      else if (name == "BLOCKS") blocks();
      else if (name == "ENTITIES") entities(0);
      else skip_section();
    }
    if (!saw_eof) fail("the file ends before its end marker", g_.empty() ? 0 : g_.back().line);
    if (!clayer_.empty())
      if (Handle h = db_->find_record(TableKind::Layer, clayer_)) db_->current_layer = h;
    if (!celtype_.empty())
      if (Handle h = db_->find_record(TableKind::Linetype, celtype_)) db_->current_linetype = h;
    if (version_) db_->set_version(*version_);
    return std::move(db_);
  }

 private:
  std::vector<Group> g_;
  ReadReport* rep_;
  size_t i_ = 0;
  std::unique_ptr<Database> db_;
  std::optional<Version> version_;
  std::string clayer_, celtype_;
  std::vector<HeaderVariable> vars_;

  const Group& cur() const {
    if (i_ >= g_.size()) fail("the file ends inside a section", g_.empty() ? 0 : g_.back().line);
    return g_[i_];
  }
  bool at_end_of_section() const { return cur().code == 0 && cur().value == "ENDSEC"; }

  void skip_section() {
    while (!at_end_of_section()) ++i_;
    ++i_;
  }
  // Skips to the next group of code 0.
  void skip_to_zero() {
    while (cur().code != 0) ++i_;
  }

  // ---- HEADER ----
  void header() {
    vars_ = db_->header().all();
    while (!at_end_of_section()) {
      const Group& g = cur();
      if (g.code != 9) fail("a header variable name was expected", g.line);
      std::string name(g.value);
      ++i_;
      size_t first = i_;
      while (cur().code != 9 && cur().code != 0) ++i_;
      variable(name, first, i_);
    }
    ++i_;
    HeaderVariables read;
    for (HeaderVariable& v : vars_) read.add(std::move(v));
    db_->header() = std::move(read);
    vars_.clear();
  }

  // The variable of that name the drawing's version carries (a few change type between versions).
  HeaderVariable* find_variable(const std::string& name) {
    Version v = version_.value_or(kNewestVersion);
    for (HeaderVariable& var : vars_)
      if (var.name == name && var.carried_by(v)) return &var;
    return nullptr;
  }

  const Group* find_in(size_t from, size_t to, int code) const {
    for (size_t k = from; k < to; ++k)
      if (g_[k].code == code) return &g_[k];
    return nullptr;
  }

  void variable(const std::string& name, size_t from, size_t to) {
    if (from == to) fail("header variable " + name + " has no value", g_[from - 1].line);
    const Group& first = g_[from];
    if (name == "$ACADVER") {
      version_ = version_from_name(first.value);
      if (!version_) fail("the drawing's version " + std::string(first.value) + " is not one the kit reads", first.line);
      return;
    }
    if (name == "$CLAYER") {
      clayer_ = first.value;
      return;
    }
    if (name == "$CELTYPE") {
      celtype_ = first.value;
      return;
    }
    HeaderVariable* var = find_variable(name);
    if (!var) return;  // one the kit does not hold
    auto need = [&](int code) -> const Group& {
      const Group* p = find_in(from, to, code);
      if (!p) fail("header variable " + name + " lacks group " + std::to_string(code), first.line);
      return *p;
    };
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
  }

  // ---- TABLES ----
  void tables() {
    while (!at_end_of_section()) {
      const Group& g = cur();
      if (g.code == 0 && g.value == "TABLE") {
        ++i_;
        skip_to_zero();
        while (!(cur().code == 0 && cur().value == "ENDTAB")) {
          if (at_end_of_section()) fail("a table has no end", cur().line);
          std::string_view kind = cur().value;
          size_t from = ++i_;
          skip_to_zero();
          if (kind == "LAYER") layer(from, i_);
          else if (kind == "LTYPE") linetype(from, i_);
          else if (kind == "BLOCK_RECORD") block_record(from, i_);
        }
        ++i_;
      } else {
        ++i_;
        skip_to_zero();
      }
    }
    ++i_;
  }

  static Color color_of(int index, long long rgb) {
    if (rgb >= 0) return Color::from_rgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                         static_cast<std::uint8_t>(rgb));
    if (index == 0) return Color::by_block();
    if (index >= 1 && index <= 255) return Color::from_index(index);
    return Color::by_layer();
  }

  void layer(size_t from, size_t to) {
    std::string name, ltype;
    int index = 7, flags = 0, lw = -3;
    long long rgb = -1;
    bool plot = true;
    for (size_t k = from; k < to; ++k) {
      const Group& g = g_[k];
      switch (g.code) {
        case 2: name = g.value; break;
        case 62: index = static_cast<int>(int_of(g, -32768, 32767)); break;
        case 420: rgb = int_of(g, -0x7FFFFFFFLL, 0xFFFFFFFFLL) & 0xFFFFFF; break;
        case 6: ltype = g.value; break;
        case 70: flags = static_cast<int>(int_of(g, -32768, 32767)); break;
        case 370: lw = static_cast<int>(int_of(g, -3, 211)); break;
        case 290: plot = int_of(g, 0, 1) != 0; break;
        default: break;
      }
    }
    bool off = index < 0;
    if (index < 0) index = -index;
    if (index < 1 || index > 255) index = 7;
    Handle h = db_->find_record(TableKind::Layer, name);
    try {
      if (!h) h = db_->add_layer(name, color_of(index, rgb));
    } catch (const Error& e) {
      fail(std::string("a layer cannot be added: ") + e.text(), g_[from - 1].line);
    }
    auto& l = db_->at<LayerRecord>(h);
    l.color = color_of(index, rgb);
    l.off = off;
    l.flags = flags;
    l.lineweight = lw;
    l.plot = plot;
    if (Handle lt = db_->find_record(TableKind::Linetype, ltype)) l.linetype = lt;
  }

  void linetype(size_t from, size_t to) {
    std::string name, description;
    std::vector<double> dashes;
    int flags = 0;
    for (size_t k = from; k < to; ++k) {
      const Group& g = g_[k];
      if (g.code == 2) name = g.value;
      else if (g.code == 3) description = g.value;
      else if (g.code == 49) dashes.push_back(real_of(g));
      else if (g.code == 70) flags = static_cast<int>(int_of(g, -32768, 32767));
    }
    if (db_->find_record(TableKind::Linetype, name)) return;
    auto lt = std::make_unique<LinetypeRecord>();
    lt->name = name;
    lt->description = description;
    lt->dashes = std::move(dashes);
    lt->flags = flags;
    try {
      db_->add_record(TableKind::Linetype, std::move(lt));
    } catch (const Error& e) {
      fail(std::string("a line type cannot be added: ") + e.text(), g_[from - 1].line);
    }
  }

  void block_record(size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
      if (g_[k].code == 2) ensure_block(g_[k].value, g_[k].line);
  }

  Handle ensure_block(std::string_view name, size_t line) {
    std::string n(name);
    if (Handle h = db_->find_record(TableKind::BlockRecord, n)) return h;
    if (!n.empty() && n[0] == '*') return 0;  // other spaces and anonymous blocks are not modelled
    try {
      return db_->add_block(n);
    } catch (const Error& e) {
      fail(std::string("a block cannot be added: ") + e.text(), line);
    }
  }

  // ---- BLOCKS ----
  void blocks() {
    while (!at_end_of_section()) {
      const Group& g = cur();
      if (g.code == 0 && g.value == "BLOCK") {
        size_t from = ++i_;
        skip_to_zero();
        std::string_view name;
        Point3 base;
        for (size_t k = from; k < i_; ++k) {
          if (g_[k].code == 2) name = g_[k].value;
          else if (g_[k].code == 10) base.x = real_of(g_[k]);
          else if (g_[k].code == 20) base.y = real_of(g_[k]);
          else if (g_[k].code == 30) base.z = real_of(g_[k]);
        }
        Handle b = ensure_block(name, g.line);
        if (auto* br = db_->get<BlockRecord>(b)) br->base_point = base;
        entities(b, true, b == 0);
      } else {
        ++i_;
        skip_to_zero();
      }
    }
    ++i_;
  }

  // ---- entities ----
  // Reads entities up to ENDSEC (into model or paper space) or, for a block, up to ENDBLK (into
  // `block`; dropped when `drop` is set).
  void entities(Handle block, bool in_block = false, bool drop = false) {
    while (true) {
      const Group& g = cur();
      if (at_end_of_section()) {
        if (in_block) fail("a block has no end", g.line);
        ++i_;
        return;
      }
      if (g.code != 0) fail("an entity was expected", g.line);
      std::string kind(g.value);
      size_t from = ++i_;
      skip_to_zero();
      if (kind == "ENDBLK") {
        if (!in_block) fail("a block end outside a block", g.line);
        return;
      }
      if (drop) continue;
      entity(kind, from, i_, block);
    }
  }

  void skipped(const std::string& kind) {
    if (!rep_) return;
    ++rep_->entities_skipped;
    ++rep_->skipped_by_kind[kind];
  }

  bool common(Entity& e, const Group& g) {
    switch (g.code) {
      case 8: {
        std::string n(g.value);
        Handle h = db_->find_record(TableKind::Layer, n);
        if (!h) {
          try {
            h = db_->add_layer(n, Color::from_index(7));
          } catch (const Error& err) {
            fail(std::string("an entity's layer cannot be added: ") + err.text(), g.line);
          }
        }
        e.layer = h;
        return true;
      }
      case 6:
        if (Handle h = db_->find_record(TableKind::Linetype, std::string(g.value))) e.linetype = h;
        return true;
      case 62: {
        int idx = static_cast<int>(int_of(g, -32768, 32767));
        if (!e.color.is_true_color()) e.color = color_of(idx < 0 ? -idx : idx, -1);
        return true;
      }
      case 420: e.color = color_of(0, int_of(g, -0x7FFFFFFFLL, 0xFFFFFFFFLL) & 0xFFFFFF); return true;
      case 370: e.lineweight = static_cast<int>(int_of(g, -3, 211)); return true;
      case 48: e.linetype_scale = real_of(g); return true;
      case 60: e.invisible = int_of(g, 0, 1) != 0; return true;
      case 67: e.in_paper_space = int_of(g, 0, 1) != 0; return true;
      default: return false;
    }
  }

  static void point(Point3& p, const Group& g, int base) {
    if (g.code == base) p.x = real_of(g);
    else if (g.code == base + 10) p.y = real_of(g);
    else if (g.code == base + 20) p.z = real_of(g);
  }
  static bool is_point(const Group& g, int base) {
    return g.code == base || g.code == base + 10 || g.code == base + 20;
  }

  void entity(const std::string& kind, size_t from, size_t to, Handle block) {
    std::unique_ptr<Entity> e;
    if (kind == "LINE") {
      auto l = std::make_unique<Line>();
      for (size_t k = from; k < to; ++k) {
        const Group& g = g_[k];
        if (common(*l, g)) continue;
        if (is_point(g, 10)) point(l->start, g, 10);
        else if (is_point(g, 11)) point(l->end, g, 11);
        else if (is_point(g, 210)) point(l->normal, g, 210);
        else if (g.code == 39) l->thickness = real_of(g);
      }
      e = std::move(l);
    } else if (kind == "ARC") {
      auto a = std::make_unique<Arc>();
      for (size_t k = from; k < to; ++k) {
        const Group& g = g_[k];
        if (common(*a, g)) continue;
        if (is_point(g, 10)) point(a->center, g, 10);
        else if (is_point(g, 210)) point(a->normal, g, 210);
        else if (g.code == 40) a->radius = real_of(g);
        else if (g.code == 39) a->thickness = real_of(g);
        else if (g.code == 50) a->start_angle = Arc::normalize_angle(real_of(g) * kDegToRad);
        else if (g.code == 51) a->end_angle = Arc::normalize_angle(real_of(g) * kDegToRad);
      }
      e = std::move(a);
    } else if (kind == "LWPOLYLINE") {
      auto p = std::make_unique<Polyline>();
      bool widths = false;
      for (size_t k = from; k < to; ++k) {
        const Group& g = g_[k];
        if (common(*p, g)) continue;
        switch (g.code) {
          case 10: p->vertices.push_back({real_of(g), 0}); break;
          case 20: if (!p->vertices.empty()) p->vertices.back().y = real_of(g); break;
          case 40: if (!p->vertices.empty()) { p->vertices.back().start_width = real_of(g); widths = true; } break;
          case 41: if (!p->vertices.empty()) { p->vertices.back().end_width = real_of(g); widths = true; } break;
          case 42: if (!p->vertices.empty()) p->vertices.back().bulge = real_of(g); break;
          case 43: p->constant_width = real_of(g); break;
          case 38: p->elevation = real_of(g); break;
          case 39: p->thickness = real_of(g); break;
          case 70: p->closed = (int_of(g, -32768, 32767) & 1) != 0; break;
          default: if (is_point(g, 210)) point(p->normal, g, 210); break;
        }
      }
      if (widths)
        for (auto& v : p->vertices) {
          if (v.start_width == 0) v.start_width = -1;
          if (v.end_width == 0) v.end_width = -1;
        }
      e = std::move(p);
    } else if (kind == "INSERT") {
      auto r = std::make_unique<BlockReference>();
      for (size_t k = from; k < to; ++k) {
        const Group& g = g_[k];
        if (common(*r, g)) continue;
        if (g.code == 2) r->block = db_->find_record(TableKind::BlockRecord, std::string(g.value));
        else if (is_point(g, 10)) point(r->position, g, 10);
        else if (is_point(g, 210)) point(r->normal, g, 210);
        else if (g.code == 41) r->scale.x = real_of(g);
        else if (g.code == 42) r->scale.y = real_of(g);
        else if (g.code == 43) r->scale.z = real_of(g);
        else if (g.code == 50) r->rotation = real_of(g) * kDegToRad;
      }
      if (!r->block || db_->at<BlockRecord>(r->block).is_layout_block()) return skipped(kind);
      e = std::move(r);
    } else if (kind == "HATCH") {
      e = hatch(from, to);
      if (!e) return skipped(kind);
    } else {
      return skipped(kind);
    }
    Handle space = block && block != db_->model_space() && block != db_->paper_space() ? block
                   : (e->in_paper_space ? db_->paper_space() : db_->model_space());
    db_->add_entity(std::move(e), space);
    if (rep_) ++rep_->entities_read;
  }

  // A hatch of line and arc edges (polyline loops become line and arc edges); null for one with
  // other edge kinds.
  std::unique_ptr<Hatch> hatch(size_t from, size_t to) {
    auto h = std::make_unique<Hatch>();
    size_t k = from;
    auto need = [&](int code) -> const Group& {
      if (k >= to || g_[k].code != code)
        fail("a hatch lacks group " + std::to_string(code), k < to ? g_[k].line : g_[from - 1].line);
      return g_[k++];
    };
    for (; k < to && g_[k].code != 91; ++k) {
      const Group& g = g_[k];
      if (common(*h, g)) continue;
      if (g.code == 30) h->elevation = real_of(g);
      else if (is_point(g, 210)) point(h->normal, g, 210);
      else if (g.code == 2) h->pattern = g.value;
      else if (g.code == 70) h->solid = int_of(g, 0, 1) != 0;
      else if (g.code == 71) h->associative = int_of(g, 0, 1) != 0;
    }
    if (k >= to) return h;
    const Group& loop_count = g_[k++];
    long long loops = int_of(loop_count, 0, static_cast<long long>(to - k));
    for (long long n = 0; n < loops; ++n) {
      Hatch::Loop loop;
      loop.flags = static_cast<int>(int_of(need(92), 0, 0x7FFFFFFF));
      if (loop.flags & 2) {
        bool bulges = int_of(need(72), 0, 1) != 0;
        bool closed = int_of(need(73), 0, 1) != 0;
        long long count = int_of(need(93), 0, static_cast<long long>(to - k));
        std::vector<Polyline::Vertex> vs;
        for (long long v = 0; v < count; ++v) {
          double x = real_of(need(10)), y = real_of(need(20));
          double b = bulges && k < to && g_[k].code == 42 ? real_of(g_[k++]) : 0;
          vs.push_back({x, y, b});
        }
        for (size_t v = 0; v + (closed ? 0 : 1) < vs.size(); ++v) {
          const auto& a = vs[v];
          const auto& b = vs[(v + 1) % vs.size()];
          if (a.bulge != 0) return nullptr;  // arcs from bulges are not modelled here
          Hatch::Edge ed;
          ed.start = {a.x, a.y};
          ed.end = {b.x, b.y};
          loop.edges.push_back(ed);
        }
      } else {
        long long count = int_of(need(93), 0, static_cast<long long>(to - k));
        for (long long c = 0; c < count; ++c) {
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
            return nullptr;
          }
          loop.edges.push_back(ed);
        }
      }
      if (k < to && g_[k].code == 97) {
        const Group& source_count = g_[k++];
        long long sources = int_of(source_count, 0, static_cast<long long>(to - k));
        for (long long s = 0; s < sources; ++s) need(330);  // the new database has new handles
      }
      h->loops.push_back(std::move(loop));
    }
    h->associative = false;  // boundary handles do not carry over
    return h;
  }
};

}  // namespace

std::unique_ptr<Database> read(std::string_view bytes, ReadReport* report) {
  if (report) *report = {};
  if (bytes.size() >= 22 && bytes.substr(0, 22) == "AutoCAD Binary DXF\r\n\x1a")
    fail("binary DXF is not read, only ASCII DXF", 0);
  return Reader(tokenize(bytes), report).run();
}

std::unique_ptr<Database> read_file(const std::string& path, ReadReport* report) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw Error(ErrorCode::FileError, "cannot open the drawing " + path);
  std::string bytes;
  char buf[1 << 16];
  size_t n;
  constexpr size_t kMax = size_t{1} << 30;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (bytes.size() + n > kMax) {
      std::fclose(f);
      throw Error(ErrorCode::FileError, "the drawing " + path + " is larger than 1 GiB");
    }
    bytes.append(buf, n);
  }
  bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) throw Error(ErrorCode::FileError, "cannot read the drawing " + path);
  return read(bytes, report);
}

}  // namespace kit::dxf
