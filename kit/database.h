// The drawing database: every object of a drawing, by handle, with the tables, dictionaries,
// layouts and header variables of a new drawing.
//
// The default contents are those of a new imperial drawing. Objects that only later file versions
// carry (layouts, plot styles, materials, ...) are marked with their first version and left out by
// the writers of older versions. Both the DXF and the DWG writer walk the same database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "kit/color.h"
#include "kit/error.h"
#include "kit/geometry.h"
#include "kit/header.h"
#include "kit/objects.h"
#include "kit/version.h"

namespace kit {

enum class Measurement { Imperial, Metric };

// The handles of the objects every database holds.
struct StandardObjects {
  Handle tables[9] = {};  // by TableKind
  Handle named_objects = 0;  // the named-object (root) dictionary
  Handle group_dict = 0;        // ACAD_GROUP
  Handle mlinestyle_dict = 0;   // ACAD_MLINESTYLE
  Handle layout_dict = 0;       // ACAD_LAYOUT (R2000+)
  Handle plotsettings_dict = 0; // ACAD_PLOTSETTINGS (R2000+)
  Handle plotstyle_dict = 0;    // ACAD_PLOTSTYLENAME (R2000+), a dictionary with default
  Handle color_dict = 0;        // ACAD_COLOR (R2004+)
  Handle material_dict = 0;     // ACAD_MATERIAL (R2007+)
  Handle image_vars_dict = 0;   // ACAD_IMAGE_VARS, 0 until a raster variable is set
  Handle raster_variables = 0;  // the RASTERVARIABLES object, 0 until then
  Handle normal_plot_style = 0; // the "Normal" place holder
  Handle standard_mlinestyle = 0;
  Handle material_byblock = 0, material_bylayer = 0, material_global = 0;
  Handle model_space = 0;  // *Model_Space block record
  Handle paper_space = 0;  // *Paper_Space block record (of Layout1)
  Handle paper_space1 = 0; // *Paper_Space0 block record (of Layout2)
  Handle layout_model = 0, layout1 = 0, layout2 = 0;
  Handle layer0 = 0;
  Handle ltype_byblock = 0, ltype_bylayer = 0, ltype_continuous = 0;
  Handle text_style_standard = 0;
  Handle dimstyle_standard = 0;
  Handle appid_acad = 0;
  Handle active_viewport = 0;  // the "*Active" viewport record
  Handle table(TableKind k) const { return tables[static_cast<int>(k)]; }
};

struct AuditResult {
  int errors_found = 0;
  int errors_fixed = 0;
  std::vector<std::string> messages;
};

class Database {
 public:
  explicit Database(Measurement m = Measurement::Imperial);
  // A database with no objects at all and the header variables of a new drawing, for a reader
  // that keeps a file's handles: it inserts the file's objects (insert_object, insert_record),
  // names the tables and the named-object dictionary (set_standard), sets the seed and then calls
  // complete_standard_objects.
  struct Blank {};
  explicit Database(Blank, Measurement m = Measurement::Imperial);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // ---- objects ----
  Object* object(Handle h) const;  // null when there is none
  // The object as a T, or null when it is another kind. A kind no other derives from (final, with
  // its kType) is told by its type alone, without a dynamic_cast: the look-ups of layers, block
  // records and polylines run once or more per entity on the paths that build and draw drawings.
  template <class T>
  static T* as(Object* o) {
    if constexpr (std::is_final_v<T> && requires { T::kType; })
      return o && o->type() == T::kType ? static_cast<T*>(o) : nullptr;
    else
      return dynamic_cast<T*>(o);
  }
  template <class T>
  T* get(Handle h) const {
    return as<T>(object(h));
  }
  // Like get, but throws NotFound / WrongObject.
  template <class T>
  T& at(Handle h) const {
    Object* o = object(h);
    if (!o) throw Error(ErrorCode::NotFound, "no object of handle " + std::to_string(h));
    T* t = as<T>(o);
    if (!t) throw Error(ErrorCode::WrongObject, "object " + std::to_string(h) + " is of another kind");
    return *t;
  }
  // Every object in handle order.
  std::vector<const Object*> objects_in_order() const;
  // Calls f(const Object*) for every object in handle order, with no list of them made.
  template <class F>
  void for_each_object(F f) const {
    objects_.for_each(f);
  }
  // Removes an entity from its block record and from the database.
  void erase_entity(Handle h);
  // Gives the object the next handle and the owner, and keeps it. Returns its handle.
  Handle add_object(std::unique_ptr<Object> obj, Handle owner);
  // The next handle to be given (the header's $HANDSEED).
  Handle handle_seed() const { return next_handle_; }

  // ---- building from a file ----
  // Keeps the object under its own handle, with the owner, reactors and extension dictionary it
  // has. A handle of 0 or one in use is InvalidArgument. The handle seed rises above the handle.
  Handle insert_object(std::unique_ptr<Object> obj);
  // Keeps a record under its own handle in its table (which must exist), owned by the table. An
  // empty name, or one the table holds already (names compare without regard to ASCII case), is
  // InvalidArgument, as for insert_object.
  Handle insert_record(TableKind k, std::unique_ptr<SymbolRecord> rec);
  // Sets the handles of the standard objects, as a file names them (0 where it names none).
  void set_standard(const StandardObjects& s) { std_ = s; }
  // Sets the seed, as a file's $HANDSEED gives it; one not above every handle is InvalidArgument.
  void set_handle_seed(Handle seed);
  // For every standard object that is not set (or names no object of its kind): takes the one
  // the database holds (a table by its kind, a dictionary by its entry in the named-object
  // dictionary, a record by its name, a layout by its space), or makes it, with a new handle, as
  // a new drawing holds it. Sets the current records that name nothing. A database built with
  // Blank gets all of a new drawing's objects this way. Last, every object other than an entity
  // or a record takes the first version of its owner when that is later: a file of an older
  // version carries an object only with its owner.
  void complete_standard_objects();

  // ---- tables ----
  const StandardObjects& standard() const { return std_; }
  Table& table(TableKind k) const { return at<Table>(std_.table(k)); }
  // The record of that name (names compare without regard to ASCII case), or 0.
  Handle find_record(TableKind k, const std::string& name) const;
  // Adds a named record to its table. A name already there, an empty name or one with characters a
  // table name cannot hold is an InvalidArgument error.
  Handle add_record(TableKind k, std::unique_ptr<SymbolRecord> rec);
  // A new layer with that colour, on the Continuous line type.
  Handle add_layer(const std::string& name, Color color);
  // A new block record with its BLOCK and ENDBLK entities.
  Handle add_block(const std::string& name, Point3 base = {});
  // Inserts another drawing as a block: a new block record of that name holding copies of the
  // source's model-space entities, in order, with the source left as it was. Layers are matched
  // by name; a layer this database lacks is added with the source layer's colour and settings.
  // Line types are matched by name (ByLayer when there is none). Associative hatches keep their
  // boundaries. A name in use is an InvalidArgument error, and so is a source whose model space
  // holds block references; nothing is added then.
  Handle insert_as_block(const Database& source, const std::string& name);

  // ---- dictionaries ----
  Dictionary& named_objects() const { return at<Dictionary>(std_.named_objects); }
  // Adds an entry; the object gets the dictionary as owner and reactor.
  void add_dictionary_entry(Handle dict, const std::string& name, Handle obj);

  // ---- entities ----
  // Appends an entity to a block record (model space when 0). It takes the current layer when its
  // layer is 0 and the ByLayer line type when its line type is 0.
  Handle add_entity(std::unique_ptr<Entity> e, Handle block_record = 0);
  Handle model_space() const { return std_.model_space; }
  Handle paper_space() const { return std_.paper_space; }
  // Entities of a block record in drawing order (without BLOCK and ENDBLK).
  std::vector<const Entity*> entities(Handle block_record) const;

  // ---- current settings ----
  Handle current_layer = 0;
  Handle current_linetype = 0;
  Handle current_text_style = 0;
  // The text style the header's dimension variables name ($DIMTXSTY): 0 for the current text
  // style, as a new drawing has it (and a file that names the current one).
  Handle dim_text_style = 0;
  Handle current_dimstyle = 0;
  Handle current_mlinestyle = 0;
  Handle current_layout = 0;  // the layout shown (Model at first)

  HeaderVariables& header() { return header_; }
  const HeaderVariables& header() const { return header_; }

  // System variables by name without '$' ("TILEMODE", "IMAGEFRAME", "LTSCALE", ...). IMAGEFRAME
  // lives in the drawing's raster variables, made on first use. An unknown name is NotFound, a
  // value of the wrong type InvalidArgument.
  void set_system_variable(const std::string& name, const HeaderValue& value);
  HeaderValue system_variable(const std::string& name) const;

  // Layouts: makes the layout of that name current (NotFound otherwise). Model sets TILEMODE 1; a
  // paper layout sets TILEMODE 0 and becomes the one whose block is *Paper_Space.
  void set_current_layout(const std::string& name);
  Handle find_layout(const std::string& name) const;
  std::vector<Handle> layouts() const;  // in tab order

  // Audits the database; with fix, repairs what it finds (dangling owners, layers, line types,
  // objects no owner ties to the drawing, dictionary entries and extension dictionaries naming
  // nothing, the handle seed). `cancelled`, when given, is asked between the passes and every few
  // thousand entities or objects within them: once it says true the audit ends there, with what
  // it found (and mended) so far.
  AuditResult audit(bool fix, const std::function<bool()>& cancelled = {});

  // ---- objects no owner ties to the drawing ----
  // The objects other than entities and table records (which their block records and tables
  // list) whose owner the database does not hold, and those owned by such objects in turn, in
  // handle order. The tables and the named-object dictionary are owned by the database itself.
  std::vector<Handle> unowned_objects() const;
  // Drops those objects, and every reference to an object the database does not hold: dictionary
  // entries and defaults, reactors, extension dictionaries, a block record's layout, a layout's
  // last viewport, a hatch's boundary sources. A reader calls it once every object of a file is in
  // (before complete_standard_objects), so that what belonged to an object of a kind it does not
  // keep goes with it. Returns the number of objects dropped.
  std::size_t drop_unowned_objects();
  // Drops the layouts whose space (block record) the database does not hold, as a file may name
  // one it lacks, with what they own and every reference to them. complete_standard_objects calls
  // it before it gives each space its layout. Returns the number of layouts dropped.
  std::size_t drop_layouts_without_space();

  // The extents of model space (empty when it has no entity), block references counted by the
  // entities they place.
  Extents model_extents() const;
  // The extents of what a block reference places: its block's entities moved, scaled and rotated
  // as the reference says (nested references too, to a depth of 16).
  Extents reference_extents(const BlockReference& reference, int depth = 0) const;
  // Sets $EXTMIN/$EXTMAX and zooms the "*Active" viewport to the model-space extents enlarged by
  // `margin` (the limits when model space is empty). `cancelled`, when given, is asked every few
  // thousand entities: once it says true nothing is changed.
  void zoom_extents(double margin = 1.02, const std::function<bool()>& cancelled = {});

  // The file version the database reports as its own (the newest the kit writes, for a new one).
  Version version() const { return version_; }
  void set_version(Version v) { version_ = v; }
  Measurement measurement() const { return measurement_; }

 private:
  // Adds the BLOCK and ENDBLK entities a block record lacks.
  void add_block_ends(Handle block_record);
  // For every object other than an entity or a table record, whether a chain of owners ties it
  // to the drawing, and the latest first version along that chain (the object's own among them).
  struct OwnerTie {
    bool held = false;
    Version since = Version::AC1014;
  };
  std::unordered_map<Handle, OwnerTie> owner_ties() const;
  Handle add_record_unchecked(TableKind k, std::unique_ptr<SymbolRecord> rec);
  // Adds a block record with its BLOCK and ENDBLK (layer 0, line type by layer, carried from the
  // record's version on); `check_name` as add_record does, or not for the spaces' "*" names.
  Handle add_block_record(std::unique_ptr<BlockRecord> rec, bool check_name);

  // The objects by handle. Handles index pages of slots while they stay dense, as a new drawing's
  // and nearly every file's do; one far above the rest waits in a map until the pages reach it.
  // The pages never hold more than twice as many slots as there are objects (and a few), and a
  // new page leaves the others where they are: growing copies no slots.
  class ObjectStore {
   public:
    Object* find(Handle h) const;
    void insert(Handle h, std::unique_ptr<Object> obj);  // h is not in use
    void erase(Handle h);
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    Handle max_handle() const;  // 0 when empty
    // Calls f(object) for every object in handle order.
    template <class F>
    void for_each(F f) const {
      for (const auto& page : pages_)
        for (std::size_t i = 0; i < kPageSlots; ++i)
          if (page[i]) f(static_cast<const Object*>(page[i].get()));
      for (const auto& [h, o] : sparse_) f(static_cast<const Object*>(o.get()));
    }
    template <class F>
    void for_each(F f) {
      for (auto& page : pages_)
        for (std::size_t i = 0; i < kPageSlots; ++i)
          if (page[i]) f(page[i].get());
      for (auto& [h, o] : sparse_) f(o.get());
    }

   private:
    static constexpr std::size_t kPageBits = 12, kPageSlots = std::size_t{1} << kPageBits;
    using Page = std::unique_ptr<std::unique_ptr<Object>[]>;
    std::size_t slots() const { return pages_.size() * kPageSlots; }
    std::unique_ptr<Object>& slot(Handle h) const { return pages_[h >> kPageBits][h & (kPageSlots - 1)]; }
    std::vector<Page> pages_;                           // slot = handle
    std::map<Handle, std::unique_ptr<Object>> sparse_;  // handles from slots() up
    std::size_t count_ = 0;
  };
  // The record of that name in the table, or 0.
  Handle record_by_name(const Table& t, std::string_view name) const;
  // Adds a record to the table's name index.
  void index_name(Table& t, Handle record);
  // Makes the table's name index afresh from its records, the first of each name found by it.
  void reindex_names(Table& t);
  // Adds the model-space extents to `e`; false when `cancelled` (asked every 4096 entities) said
  // true first.
  bool add_model_extents(Extents& e, const std::function<bool()>& cancelled) const;

  ObjectStore objects_;
  Handle next_handle_ = 1;
  StandardObjects std_;
  HeaderVariables header_;
  Version version_ = kNewestVersion;
  Measurement measurement_;
};

}  // namespace kit
