// The objects of a drawing database, one class per object kind.
//
// Every object has a handle (unique in its database, never 0), an owner (the handle of the object
// that owns it: a table owns its records, a block record its entities, a dictionary its entries;
// 0 only for the tables and the named-object dictionary, which the database owns), reactors (the
// handles of objects told about changes: a dictionary entry lists its dictionary) and an optional
// extension dictionary. `since` is the first file format version that carries the object; writers
// of older versions leave it, and every reference to it, out.
//
// Writers walk these objects and switch on the file version per field; nothing a file holds lives
// in a writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/color.h"
#include "kit/geometry.h"
#include "kit/hash_slots.h"
#include "kit/version.h"

namespace kit {

using Handle = std::uint64_t;

enum class ObjectType {
  // tables and their records
  Table,
  BlockRecord,
  Layer,
  Linetype,
  TextStyle,
  View,
  Ucs,
  ViewportRecord,
  AppId,
  DimStyle,
  // non-graphical objects
  Dictionary,
  DictionaryWithDefault,
  PlaceHolder,
  Layout,
  MLineStyle,
  RasterVariables,
  Material,
  // entities
  BlockBegin,
  BlockEnd,
  Polyline,
  Arc,
  Line,
  Hatch,
  BlockReference,
};

// The name a DXF file gives an object kind ("LAYER", "LWPOLYLINE", "ACDBDICTIONARYWDFLT", ...).
const char* dxf_name(ObjectType t);
class Object;
// The name a DXF file gives the object: its kind's, "CIRCLE" for a circle.
const char* dxf_name(const Object& o);
bool is_entity(ObjectType t);

// A value held on the heap only once it is set: a copy copies the value, and an object that never
// sets it pays one pointer.
template <class T>
class Sparse {
 public:
  Sparse() = default;
  Sparse(const Sparse& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Sparse(Sparse&&) noexcept = default;
  Sparse& operator=(const Sparse& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Sparse& operator=(Sparse&&) noexcept = default;
  const T* get() const { return p_.get(); }
  // The value, made with its defaults on first use.
  T& edit() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }

 private:
  std::unique_ptr<T> p_;
};

class Object {
 protected:
  // What objects rarely set, kept out of every object.
  struct Rare {
    std::vector<Handle> reactors;
    Handle xdictionary = 0;
    double linetype_scale = 1;  // entities
    // lightweight polylines
    double constant_width = 0;
    double elevation = 0;
    double thickness = 0;
    Point3 normal{0, 0, 1};
    // layers: a plot style or material handle too large for the record's own four bytes
    Handle plot_style = 0;
    Handle material = 0;
  };

 public:
  virtual ~Object() = default;
  virtual ObjectType type() const = 0;

  Handle handle = 0;
  Handle owner = 0;

  // Reactors and the extension dictionary: nearly every object has none, so they live in a side
  // record made when one is set.
  const std::vector<Handle>& reactors() const;
  // The reactor list to change (the side record is made if need be).
  std::vector<Handle>& edit_reactors() { return rare_.edit().reactors; }
  void set_reactors(std::vector<Handle> reactors) { rare_.edit().reactors = std::move(reactors); }
  Handle xdictionary() const { return rare_.get() ? rare_.get()->xdictionary : 0; }
  void set_xdictionary(Handle h);
  // Drops the reactors and the extension dictionary.
  void clear_links();

 protected:
  const Rare* rare() const { return rare_.get(); }
  Rare& edit_rare() { return rare_.edit(); }

 private:
  Sparse<Rare> rare_;

 public:
  // Last, so that a derived object's small fields fill the space behind it.
  Version since = Version::AC1014;
};

// ---- tables ------------------------------------------------------------------------------------

enum class TableKind { Viewport, Linetype, Layer, TextStyle, View, Ucs, AppId, DimStyle, BlockRecord };
// "VPORT", "LTYPE", "LAYER", "STYLE", "VIEW", "UCS", "APPID", "DIMSTYLE", "BLOCK_RECORD".
const char* table_dxf_name(TableKind k);
// The names of the records every drawing holds (*Model_Space, *Paper_Space, ByBlock, ByLayer,
// Continuous, the text and dimension styles Standard, the viewport *Active) as a file of the version
// spells them: R14 files in capitals (*MODEL_SPACE, BYLAYER, ...), later ones as the database does.
// Any other name is the record's own.
std::string record_name_in_file(TableKind k, const std::string& name, Version v);
// The database's spelling of a name that is one of those records' in any case, else the name.
std::string record_name_in_database(TableKind k, const std::string& name);
// The tables in the order a DXF file lists them.
inline constexpr TableKind kTableOrder[] = {TableKind::Viewport, TableKind::Linetype, TableKind::Layer,
                                            TableKind::TextStyle, TableKind::View, TableKind::Ucs,
                                            TableKind::AppId, TableKind::DimStyle, TableKind::BlockRecord};

class Table final : public Object {
 public:
  explicit Table(TableKind k) : kind(k) {}
  ObjectType type() const override { return kType; }
  static constexpr ObjectType kType = ObjectType::Table;
  TableKind kind;
  std::vector<Handle> records;  // in order of addition
  // The records by a hash of their names in upper case, kept by the database as it adds them, so
  // that a record is found by name in constant time however large the table grows; the database
  // compares the names themselves. A record's name is set before it is added and stays. The
  // handles are kept in four bytes while every one fits, as in nearly every drawing, and in
  // by_name_wide once one does not.
  HashSlots<std::uint32_t> by_name;
  HashSlots<Handle> by_name_wide;
  bool wide_names = false;
};

// A record's name in 16 bytes: a name of up to 14 bytes, as nearly every one is, is kept within
// them, a longer one on the heap. It reads as a std::string_view (with a NUL after its last byte,
// for c_str) and converts to a std::string.
class RecordName {
 public:
  RecordName() { make_empty(); }
  RecordName(std::string_view s) { assign(s); }
  RecordName(const std::string& s) : RecordName(std::string_view(s)) {}
  RecordName(const char* s) : RecordName(std::string_view(s)) {}
  RecordName(const RecordName& o) : RecordName(o.view()) {}
  RecordName(RecordName&& o) noexcept {
    std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    o.make_empty();
  }
  RecordName& operator=(const RecordName& o) { return *this = o.view(); }
  RecordName& operator=(RecordName&& o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(bytes_, o.bytes_, sizeof bytes_);
      o.make_empty();
    }
    return *this;
  }
  RecordName& operator=(std::string_view s) {
    RecordName made(s);
    return *this = std::move(made);
  }
  RecordName& operator=(const std::string& s) { return *this = std::string_view(s); }
  RecordName& operator=(const char* s) { return *this = std::string_view(s); }
  ~RecordName() { release(); }

  std::size_t size() const {
    if (!on_heap()) return static_cast<unsigned char>(bytes_[kTag]);
    std::uint32_t n;
    std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
    return n;
  }
  bool empty() const { return size() == 0; }
  const char* data() const {
    if (!on_heap()) return bytes_;
    const char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  const char* c_str() const { return data(); }
  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  operator std::string() const { return str(); }
  char operator[](std::size_t i) const { return data()[i]; }
  char front() const { return data()[0]; }
  char back() const { return data()[size() - 1]; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  int compare(std::size_t pos, std::size_t n, std::string_view s) const { return view().compare(pos, n, s); }

  friend bool operator==(const RecordName& a, const RecordName& b) { return a.view() == b.view(); }
  friend bool operator==(const RecordName& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const RecordName& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const RecordName& a, const char* b) { return a.view() == b; }
  friend std::string operator+(const std::string& a, const RecordName& b) { return a + std::string(b.view()); }
  friend std::string operator+(std::string&& a, const RecordName& b) { return std::move(a.append(b.view())); }
  friend std::string operator+(const char* a, const RecordName& b) { return std::string(a).append(b.view()); }
  friend std::string operator+(const RecordName& a, const char* b) { return a.str().append(b); }
  friend std::string operator+(const RecordName& a, const std::string& b) { return a.str().append(b); }

 private:
  // Byte 15 is kOnHeap for a name on the heap (its pointer in the first eight bytes, its size in
  // the next four), else the size of the name the first 15 bytes hold with its NUL.
  static constexpr std::size_t kTag = 15, kMostWithin = 14;
  static constexpr char kOnHeap = static_cast<char>(0xFF);
  bool on_heap() const { return bytes_[kTag] == kOnHeap; }
  void make_empty() { std::memset(bytes_, 0, sizeof bytes_); }
  void assign(std::string_view s);
  void release() {
    if (on_heap()) delete[] data();
  }

  alignas(8) char bytes_[16];
};
static_assert(sizeof(RecordName) == 16);

// A named record of a table.
class SymbolRecord : public Object {
 public:
  int flags = 0;  // group 70; first, in the bytes behind the object's `since`
  RecordName name;
};

class BlockRecord final : public SymbolRecord {
 public:
  ObjectType type() const override { return kType; }
  static constexpr ObjectType kType = ObjectType::BlockRecord;
  Handle block_begin = 0;  // the BLOCK entity
  Handle block_end = 0;    // the ENDBLK entity
  Handle layout = 0;       // the layout of *Model_Space and *Paper_Space*, else 0
  std::vector<Handle> entities;  // in drawing order
  Point3 base_point;
  int insert_units = 0;  // group 70 of BLOCK_RECORD
  bool explodable = true;
  bool scalable = false;
  bool is_layout_block() const;  // *Model_Space or a *Paper_Space block
};

class LayerRecord final : public SymbolRecord {
 public:
  ObjectType type() const override { return kType; }
  static constexpr ObjectType kType = ObjectType::Layer;
  Color color = Color::from_index(7);  // never by layer or by block
  bool off = false;                    // written as a negative colour index
  bool plot = true;
  std::int16_t lineweight = -3;  // default
  Handle linetype = 0;
  // The plot style (the "Normal" place holder) and the material (the "Global" one, R2007 and
  // later). A handle below 2^32 - 1, as every handle of a new drawing and nearly every file's
  // is, is kept in the record's four bytes; a larger one in the object's side record.
  Handle plot_style() const { return link(plot_style_, &Rare::plot_style); }
  Handle material() const { return link(material_, &Rare::material); }
  void set_plot_style(Handle h) { set_link(plot_style_, &Rare::plot_style, h); }
  void set_material(Handle h) { set_link(material_, &Rare::material, h); }

 private:
  // The value of a four-byte place that says the handle is in the side record.
  static constexpr std::uint32_t kLargeHandle = 0xFFFFFFFFu;
  Handle link(std::uint32_t kept, Handle Rare::*large) const {
    return kept != kLargeHandle ? kept : rare()->*large;
  }
  void set_link(std::uint32_t& kept, Handle Rare::*large, Handle h);

  std::uint32_t plot_style_ = 0;
  std::uint32_t material_ = 0;
};

// A layer record fits the 96-byte heap block (88 bytes and the allocator's 8): a colour drawing
// may hold hundreds of thousands of layers.
static_assert(sizeof(LayerRecord) <= 88);

class LinetypeRecord : public SymbolRecord {
 public:
  ObjectType type() const override { return ObjectType::Linetype; }
  std::string description;
  std::vector<double> dashes;  // positive dash, negative gap, 0 dot
  double pattern_length() const;
};

class TextStyleRecord : public SymbolRecord {
 public:
  ObjectType type() const override { return ObjectType::TextStyle; }
  double height = 0;
  double width_factor = 1;
  double oblique = 0;
  int generation = 0;
  double last_height = 0.2;
  std::string font = "txt";
  std::string big_font;
};

class ViewRecord : public SymbolRecord {
 public:
  ObjectType type() const override { return ObjectType::View; }
  double height = 1, width = 1;
  Point2 center;
  Point3 direction{0, 0, 1};
  Point3 target;
  double lens_length = 50;
};

class UcsRecord : public SymbolRecord {
 public:
  ObjectType type() const override { return ObjectType::Ucs; }
  Point3 origin;
  Point3 x_axis{1, 0, 0};
  Point3 y_axis{0, 1, 0};
};

// A viewport of the model-space tiled configuration ("*Active" is the one shown).
class ViewportRecord : public SymbolRecord {
 public:
  ObjectType type() const override { return ObjectType::ViewportRecord; }
  Point2 lower_left{0, 0};
  Point2 upper_right{1, 1};
  Point2 center{6, 4.5};  // view centre, drawing units
  double height = 9;      // view height, drawing units
  double aspect_ratio = 1.5;
  Point3 direction{0, 0, 1};
  Point3 target;
  double lens_length = 50;
  Point2 snap_base;
  Point2 snap_spacing{0.5, 0.5};
  Point2 grid_spacing{0.5, 0.5};
  int view_mode = 0;
  int circle_zoom = 1000;
  int fast_zoom = 1;
  int ucs_icon = 3;
  int grid_on = 0;
  // Makes the view show `e` with the margin factor (the view is `margin` times the extents).
  void zoom_to(const Extents& e, double margin);
};

class AppIdRecord : public SymbolRecord {
 public:
  ObjectType type() const override { return ObjectType::AppId; }
};

class DimStyleRecord : public SymbolRecord {
 public:
  ObjectType type() const override { return ObjectType::DimStyle; }
  double dimscale = 1, dimasz = 0.18, dimexo = 0.0625, dimdli = 0.38, dimexe = 0.18;
  double dimtxt = 0.18, dimcen = 0.09, dimtsz = 0, dimgap = 0.09;
  int dimtoh = 1, dimtih = 1, dimtolj = 1, dimzin = 0, dimlunit = 2, dimdec = 4;
  Handle text_style = 0;  // Standard
};

// ---- non-graphical objects ----------------------------------------------------------------------

class Dictionary : public Object {
 public:
  ObjectType type() const override { return ObjectType::Dictionary; }
  std::vector<std::pair<std::string, Handle>> entries;  // in order of addition
  bool hard_owner = false;  // group 280
  int cloning = 1;          // group 281, merge style
  Handle find(const std::string& name) const;
};

class DictionaryWithDefault : public Dictionary {
 public:
  ObjectType type() const override { return ObjectType::DictionaryWithDefault; }
  Handle default_entry = 0;
};

class PlaceHolder : public Object {
 public:
  ObjectType type() const override { return ObjectType::PlaceHolder; }
};

// A layout: the plot settings and the paper or model space it shows.
class Layout final : public Object {
 public:
  ObjectType type() const override { return kType; }
  static constexpr ObjectType kType = ObjectType::Layout;
  // plot settings
  std::string page_setup_name;
  std::string printer = "none_device";
  std::string paper_size = "Letter_(8.50_x_11.00_Inches)";
  std::string plot_view_name;
  double margin_left = 7.5, margin_bottom = 20, margin_right = 7.5, margin_top = 20;  // mm
  double paper_width = 215.9, paper_height = 279.4;                                // mm
  Point2 plot_origin{0, 0};
  Point2 plot_window_min, plot_window_max;
  double custom_scale_numerator = 1, custom_scale_denominator = 1;
  int plot_flags = 688;
  int paper_units = 0;  // 0 inches, 1 mm
  int plot_rotation = 0;
  int plot_type = 5;  // layout
  std::string style_sheet;
  int standard_scale = 16;  // 1:1
  double scale_factor = 1;
  Point2 paper_image_origin;
  // layout
  std::string name;
  int layout_flags = 1;
  int tab_order = 0;
  Point2 limits_min{0, 0}, limits_max{12, 9};
  Point3 insertion_base;
  Point3 extents_min{1e20, 1e20, 1e20}, extents_max{-1e20, -1e20, -1e20};
  double elevation = 0;
  Point3 ucs_origin, ucs_x_axis{1, 0, 0}, ucs_y_axis{0, 1, 0};
  int ucs_ortho_type = 0;
  Handle block_record = 0;  // the space the layout shows
  Handle last_viewport = 0;
  bool is_model() const { return name == "Model"; }
};

class MLineStyle : public Object {
 public:
  ObjectType type() const override { return ObjectType::MLineStyle; }
  std::string name = "STANDARD";
  int flags = 0;
  std::string description;
  Color fill_color;
  double start_angle = 90, end_angle = 90;
  struct Element {
    double offset;
    Color color;
    std::string linetype;
  };
  std::vector<Element> elements{{0.5, Color::by_layer(), "BYLAYER"}, {-0.5, Color::by_layer(), "BYLAYER"}};
};

// The drawing's settings for attached raster images (IMAGEFRAME and friends).
class RasterVariables : public Object {
 public:
  ObjectType type() const override { return ObjectType::RasterVariables; }
  int frame = 1;    // IMAGEFRAME: 0 frames hidden, 1 shown
  int quality = 1;  // 0 draft, 1 high
  int units = 3;    // inch
};

class Material : public Object {
 public:
  ObjectType type() const override { return ObjectType::Material; }
  std::string name;
};

// ---- entities ----------------------------------------------------------------------------------

class Entity : public Object {
 public:
  // The small fields first, in the bytes behind the object's `since`.
  bool invisible = false;
  bool in_paper_space = false;  // group 67

 protected:
  // Flags of the entity's own kind (a polyline's closed flag), in a byte that would be padding.
  std::uint8_t kind_bits_ = 0;

 public:
  std::int16_t lineweight = -1;  // by layer
  Color color;          // by layer
  Handle layer = 0;
  Handle linetype = 0;  // ByLayer
  double linetype_scale() const { return rare() ? rare()->linetype_scale : 1; }
  void set_linetype_scale(double s);
  virtual Extents extents() const { return {}; }
};

// The first and last entities of every block record.
class BlockBegin : public Entity {
 public:
  ObjectType type() const override { return ObjectType::BlockBegin; }
};
class BlockEnd : public Entity {
 public:
  ObjectType type() const override { return ObjectType::BlockEnd; }
};

// A vertex of a lightweight polyline with everything it may carry.
struct PolylineVertex {
  double x = 0, y = 0;
  double bulge = 0;
  double start_width = -1, end_width = -1;  // -1: no width of its own
};

// The vertices of a lightweight polyline. Their points are kept as two doubles each, in one block
// the list sizes exactly when it is told the count (reserve); bulges and widths, which nearly
// every polyline lacks, only once one is set. Reading gives whole vertices by value, with 0 bulge
// and -1 widths where none is kept.
//
// The list itself is one pointer, to the first point (null while the list has no block). The
// block starts with a head just before the points: the number of points and the room for them.
// The allocator rounds a block of points up by eight bytes anyway, so the head costs no memory.
// When bulges or widths are kept, the pointer to them comes before the head.
class VertexList {
 public:
  using Vertex = PolylineVertex;

  VertexList() = default;
  VertexList(std::initializer_list<Vertex> vertices) { assign(vertices); }
  VertexList(const VertexList& o);
  VertexList(VertexList&& o) noexcept : points_(o.points_) { o.points_ = nullptr; }
  VertexList& operator=(const VertexList& o);
  VertexList& operator=(VertexList&& o) noexcept;
  ~VertexList();
  VertexList& operator=(std::initializer_list<Vertex> vertices) {
    assign(vertices);
    return *this;
  }
  VertexList& operator=(const std::vector<Vertex>& vertices) {
    clear();
    reserve(vertices.size());
    for (const Vertex& v : vertices) push_back(v);
    return *this;
  }

  std::size_t size() const { return points_ ? head().size : 0; }
  bool empty() const { return size() == 0; }
  // Room for n points in all; more than a list can hold (2^31 - 1) is an InvalidArgument error.
  void reserve(std::size_t n);
  void clear();

  Vertex operator[](std::size_t i) const {
    const Extra* x = extra();
    return {points_[i].x, points_[i].y, x && !x->bulges.empty() ? x->bulges[i] : 0.0,
            x && !x->widths.empty() ? x->widths[i].start : -1.0, x && !x->widths.empty() ? x->widths[i].end : -1.0};
  }
  Vertex front() const { return (*this)[0]; }
  Vertex back() const { return (*this)[size() - 1]; }
  const Point2& point(std::size_t i) const { return points_[i]; }
  std::span<const Point2> points() const { return {points_, size()}; }
  double bulge(std::size_t i) const {
    const Extra* x = extra();
    return x && !x->bulges.empty() ? x->bulges[i] : 0.0;
  }
  // Whether any bulge or any width of its own is kept (a kept one may be 0 or -1).
  bool keeps_bulges() const { return extra() && !extra()->bulges.empty(); }
  bool keeps_widths() const { return extra() && !extra()->widths.empty(); }

  void push_back(const Vertex& v);
  void set(std::size_t i, const Vertex& v);
  void set_point(std::size_t i, Point2 p) { points_[i] = p; }
  void set_bulge(std::size_t i, double bulge);
  void set_widths(std::size_t i, double start, double end);

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Vertex;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Vertex;
    const_iterator() = default;
    const_iterator(const VertexList* list, std::size_t i) : list_(list), i_(i) {}
    Vertex operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const VertexList* list_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  struct Widths {
    double start = -1, end = -1;
  };
  struct Extra {
    std::vector<double> bulges;  // empty, or one a point
    std::vector<Widths> widths;  // empty, or one a point
  };
  // The block's head, just before the points. The top bit of `room` says that the pointer to the
  // list's Extra is kept just before the head.
  struct Head {
    std::uint32_t size;
    std::uint32_t room;
  };
  static constexpr std::uint32_t kHasExtra = 0x80000000u;
  static constexpr std::size_t kHead = sizeof(Head);
  static constexpr std::size_t kLink = sizeof(void*);

  // Only while there is a block.
  Head head() const {
    Head h;
    std::memcpy(&h, reinterpret_cast<const char*>(points_) - kHead, sizeof h);
    return h;
  }
  void set_size(std::uint32_t n) { std::memcpy(reinterpret_cast<char*>(points_) - kHead, &n, sizeof n); }
  std::uint32_t capacity() const { return points_ ? head().room & ~kHasExtra : 0; }
  bool has_extra() const { return points_ && (head().room & kHasExtra) != 0; }
  Extra* extra() const {
    if (!has_extra()) return nullptr;
    Extra* x;
    std::memcpy(&x, reinterpret_cast<const char*>(points_) - kHead - kLink, sizeof x);
    return x;
  }
  void set_extra_link(Extra* x) { std::memcpy(reinterpret_cast<char*>(points_) - kHead - kLink, &x, sizeof x); }
  // The list's Extra, made with nothing kept on first use.
  Extra& edit_extra();
  // Moves the points into a new block of room for `room` points, with or without the link.
  void rebuild(std::uint32_t room, bool with_extra);
  void release();
  void assign(std::initializer_list<Vertex> vertices);
  // Brings the kept bulges and widths up to the number of points.
  void pad();

  Point2* points_ = nullptr;
};
// One pointer: a polyline object holds the list.
static_assert(sizeof(VertexList) == sizeof(void*));

// A lightweight polyline.
class Polyline final : public Entity {
 public:
  ObjectType type() const override { return kType; }
  static constexpr ObjectType kType = ObjectType::Polyline;
  using Vertex = PolylineVertex;
  VertexList vertices;
  // Whether the last vertex joins the first. Kept in the entity's spare byte, so that an empty
  // polyline keeps it too.
  bool closed() const { return (kind_bits_ & kClosed) != 0; }
  void set_closed(bool c) { kind_bits_ = static_cast<std::uint8_t>(c ? kind_bits_ | kClosed : kind_bits_ & ~kClosed); }
  // Properties nearly every polyline leaves at their defaults.
  double constant_width() const { return rare() ? rare()->constant_width : 0; }
  double elevation() const { return rare() ? rare()->elevation : 0; }
  double thickness() const { return rare() ? rare()->thickness : 0; }
  Point3 normal() const { return rare() ? rare()->normal : Point3{0, 0, 1}; }
  void set_constant_width(double w);
  void set_elevation(double z);
  void set_thickness(double t);
  void set_normal(const Point3& n);
  bool has_widths() const;
  Extents extents() const override;

 private:
  static constexpr std::uint8_t kClosed = 1;
};

// A polyline's object fits the 80-byte heap block (72 bytes and the allocator's 8): a colour
// drawing holds over a million polylines, and each of the 96-byte blocks the object took before
// cost 16 bytes more.
static_assert(sizeof(Polyline) <= 72);

// An arc, or a circle: an arc all the way round that files keep as a kind of its own (CIRCLE,
// without angles). A circle's angles are 0, so that it draws and measures as the whole round.
class Arc final : public Entity {
 public:
  ObjectType type() const override { return kType; }
  static constexpr ObjectType kType = ObjectType::Arc;
  Point3 center;
  double radius = 1;
  double start_angle = 0;  // radians in [0, 2π); the arc runs counter-clockwise
  double end_angle = 0;
  double thickness = 0;
  Point3 normal{0, 0, 1};
  // Whether it is a circle. Kept in the entity's spare byte.
  bool is_circle() const { return (kind_bits_ & kCircle) != 0; }
  // Makes it a circle (its angles 0) or an arc.
  void set_circle(bool c);
  // Brings an angle into [0, 2π).
  static double normalize_angle(double a);
  Extents extents() const override;

 private:
  static constexpr std::uint8_t kCircle = 1;
};

class Line final : public Entity {
 public:
  ObjectType type() const override { return kType; }
  static constexpr ObjectType kType = ObjectType::Line;
  Point3 start, end;
  double thickness = 0;
  Point3 normal{0, 0, 1};
  Extents extents() const override;
};

// A hatch: a fill bounded by loops, each a path of line and arc edges or a polyline, filled
// solid, with a pattern of lines, or with a gradient (from R2004; a gradient is a solid fill to
// the files of older versions).
class Hatch final : public Entity {
 public:
  ObjectType type() const override { return kType; }
  static constexpr ObjectType kType = ObjectType::Hatch;
  struct Edge {
    enum class Kind { Line = 1, Arc = 2 } kind = Kind::Line;
    Point2 start, end;  // line
    Point2 center;      // arc
    // radians; a clockwise arc keeps its angles negated, as files store them
    double radius = 0, start_angle = 0, end_angle = 0;
    bool counter_clockwise = true;
  };
  // A vertex of a polyline path and the bulge of the segment it begins.
  struct PathVertex {
    Point2 point;
    double bulge = 0;
  };
  struct Loop {
    int flags = 1;  // 1 external, 2 polyline, 4 derived, 16 outermost
    std::vector<Edge> edges;           // an edge path
    std::vector<PathVertex> vertices;  // a polyline path (flags & 2)
    bool closed = true;                // a polyline path's
    std::vector<Handle> sources;       // boundary entities of an associative hatch
    bool is_polyline() const { return (flags & 2) != 0; }
    // The path as edges: an edge path's own, a polyline's segments as line and arc edges.
    void boundary(std::vector<Edge>& out) const;
  };
  // A line of a pattern, as it is laid in the drawing (the pattern's angle and scale applied).
  struct PatternLine {
    double angle = 0;  // radians
    Point2 base, offset;
    std::vector<double> dashes;  // positive dash, negative gap, 0 dot
  };
  struct GradientColor {
    double value = 0;
    Color color;
  };
  struct Gradient {
    std::string name = "LINEAR";
    double angle = 0;  // radians
    double shift = 0;  // 0 centred, 1 shifted
    bool single_color = false;
    double tint = 0;
    std::vector<GradientColor> colors;
  };
  std::string pattern = "SOLID";
  bool solid = true;
  bool associative = false;
  int style = 1;         // 0 normal (odd parity), 1 outermost, 2 whole area
  int pattern_type = 1;  // 0 user-defined, 1 predefined, 2 custom
  double pattern_angle = 0;  // radians
  double pattern_scale = 1;  // the scale, or the spacing of a user-defined pattern
  bool pattern_double = false;
  std::vector<PatternLine> pattern_lines;
  double pixel_size = 0;
  std::vector<Point2> seeds;
  std::vector<Loop> loops;
  double elevation = 0;
  Point3 normal{0, 0, 1};
  // A gradient fill (solid): its colours, angle and name.
  bool gradient_fill = false;
  Gradient gradient;
  Extents extents() const override;
};

class BlockReference final : public Entity {
 public:
  ObjectType type() const override { return kType; }
  static constexpr ObjectType kType = ObjectType::BlockReference;
  Handle block = 0;  // the block record inserted
  Point3 position;
  Point3 scale{1, 1, 1};
  double rotation = 0;  // radians
  Point3 normal{0, 0, 1};
};

}  // namespace kit
