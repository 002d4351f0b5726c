/*
 * Holds a drawing's objects by handle and keeps its standard tables, dictionaries, records and
 * spaces consistent. ObjectStore puts handles near the number of objects into paged slots and far
 * ones into an ordered map. add_object numbers new objects from next_handle_, while insert_object
 * keeps the handle an object carries. Each symbol table keeps a case-insensitive name index that
 * holds handles in four bytes until one exceeds that, then in eight. complete_standard_objects
 * finds or makes every standard object, while owner_ties, the drop functions and audit find and
 * remove what no owner chain reaches. Extents and zooming look at model space only.
 */
#include "kit/database.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kit {
namespace {

// Only ASCII letters change case; every other byte, including the bytes of multibyte characters,
// passes through unchanged.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// A name is refused when it is empty, longer than 255 bytes, begins or ends with a space, or holds
// a control character below 0x20 or any of the listed punctuation. For example, "Walls" passes,
// while " Walls" and "A/B" do not.
bool valid_record_name(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  for (unsigned char c : name) {
    if (c < 0x20) return false;
    if (std::string_view("<>/\\\":;?,|=`").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

template <class T>
std::unique_ptr<T> named(const std::string& name) {
  auto r = std::make_unique<T>();
  r->name = name;
  return r;
}

char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// A hash of the name in upper case.
std::uint64_t name_hash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : name) h = (h ^ static_cast<unsigned char>(upper_char(c))) * 1099511628211ull;
  return h;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper_char(a[i]) != upper_char(b[i])) return false;
  return true;
}

bool finite(double v) { return std::isfinite(v); }
bool finite(const Point3& p) { return finite(p.x) && finite(p.y) && finite(p.z); }

}  // namespace

// Starts from the imperial header variables, and metric overrides just five of them. No table,
// dictionary or record is made here; the other constructor adds them.
Database::Database(Blank, Measurement m) : measurement_(m) {
  header_ = HeaderVariables::new_imperial();
  if (m == Measurement::Metric) {
    header_.set("$MEASUREMENT", std::int16_t{1});
    header_.set("$INSUNITS", std::int16_t{4});
    header_.set("$LIMMAX", Point2{420, 297});
    header_.set("$PLIMMAX", Point2{420, 297});
    header_.set("$CHAMFERC", 20.0);
  }
}

Database::Database(Measurement m) : Database(Blank{}, m) { complete_standard_objects(); }

// Handles below slots() are looked up in the pages and anything above in the map, so a handle held
// in neither gives null.
Object* Database::ObjectStore::find(Handle h) const {
  if (h < slots()) return slot(h).get();
  auto it = sparse_.find(h);
  return it == sparse_.end() ? nullptr : it->second.get();
}

void Database::ObjectStore::insert(Handle h, std::unique_ptr<Object> obj) {
  // count_ rises before the object is placed, so the sparseness test below counts this object too.
  ++count_;
  if (h < slots()) {
    slot(h) = std::move(obj);
    return;
  }
  // A handle far above the number held goes to the map instead of growing pages. With count_ at
  // 10, handle 84 (≥ 2·10 + 64) is kept sparse, while 83 adds pages up to it.
  if (h >= 2 * count_ + 64) {
    sparse_.emplace(h, std::move(obj));
    return;
  }
  while (h >= slots()) pages_.push_back(std::make_unique<std::unique_ptr<Object>[]>(kPageSlots));
  slot(h) = std::move(obj);
  // The ones waiting in the map that the pages now reach move into them.
  while (!sparse_.empty() && sparse_.begin()->first < slots()) {
    auto first = sparse_.begin();
    slot(first->first) = std::move(first->second);
    sparse_.erase(first);
  }
}

// Erasing an empty slot or an unknown handle leaves count_ unchanged.
void Database::ObjectStore::erase(Handle h) {
  if (h < slots()) {
    if (slot(h)) --count_;
    slot(h).reset();
  } else {
    count_ -= sparse_.erase(h);
  }
}

Handle Database::ObjectStore::max_handle() const {
  // Every map key is at or above slots(), so the largest key in the map beats any slot. Without
  // map keys the slots are scanned down from the top, and an empty store gives 0.
  if (!sparse_.empty()) return sparse_.rbegin()->first;
  for (size_t i = slots(); i-- > 0;)
    if (slot(i)) return i;
  return 0;
}

Object* Database::object(Handle h) const { return objects_.find(h); }

std::vector<const Object*> Database::objects_in_order() const {
  std::vector<const Object*> out;
  out.reserve(objects_.size());
  objects_.for_each([&](const Object* o) { out.push_back(o); });
  return out;
}

Handle Database::add_object(std::unique_ptr<Object> obj, Handle owner) {
  if (!obj) throw Error(ErrorCode::InvalidArgument, "no object to add");
  // The object takes the next handle from the seed, whatever handle it carried, and the seed moves
  // on by one.
  Handle h = next_handle_++;
  obj->handle = h;
  obj->owner = owner;
  objects_.insert(h, std::move(obj));
  return h;
}

Handle Database::insert_object(std::unique_ptr<Object> obj) {
  if (!obj) throw Error(ErrorCode::InvalidArgument, "no object to add");
  // Unlike add_object, the object keeps its own handle, and the seed moves past it. For example,
  // inserting 0x50 with the seed at 0x30 leaves the seed at 0x51. No owner or table list is
  // updated here.
  const Handle h = obj->handle;
  if (h == 0) throw Error(ErrorCode::InvalidArgument, "an object needs a handle other than 0");
  if (objects_.find(h)) throw Error(ErrorCode::InvalidArgument, "two objects have the handle " + std::to_string(h));
  objects_.insert(h, std::move(obj));
  if (h >= next_handle_) next_handle_ = h + 1;
  return h;
}

Handle Database::insert_record(TableKind k, std::unique_ptr<SymbolRecord> rec) {
  // The array is indexed by the TableKind's value, so its entries follow the enum's order.
  static constexpr ObjectType kRecordType[] = {ObjectType::ViewportRecord, ObjectType::Linetype, ObjectType::Layer,
                                               ObjectType::TextStyle,      ObjectType::View,     ObjectType::Ucs,
                                               ObjectType::AppId,          ObjectType::DimStyle, ObjectType::BlockRecord};
  if (!rec) throw Error(ErrorCode::InvalidArgument, "no record to add");
  if (rec->type() != kRecordType[static_cast<int>(k)])
    throw Error(ErrorCode::WrongObject, std::string("a ") + dxf_name(rec->type()) + " is no record of the " +
                                            table_dxf_name(k) + " table");
  if (rec->name.empty()) throw Error(ErrorCode::InvalidArgument, std::string(table_dxf_name(k)) + " record without a name");
  Table& table = at<Table>(std_.table(k));
  // Duplicates are found through the name index, in any letter case.
  if (record_by_name(table, rec->name))
    throw Error(ErrorCode::InvalidArgument, std::string(table_dxf_name(k)) + " \"" + rec->name + "\" exists already");
  rec->owner = table.handle;
  // The record keeps the handle it carries; insert_object refuses 0 and any handle already held.
  const Handle h = insert_object(std::move(rec));
  table.records.push_back(h);
  index_name(table, h);
  return h;
}

// The seed must exceed the largest handle held: with 0x40 the largest, 0x40 is refused and 0x41
// accepted. With nothing held, any seed but 0 is taken.
void Database::set_handle_seed(Handle seed) {
  if (!objects_.empty() && objects_.max_handle() >= seed)
    throw Error(ErrorCode::InvalidArgument, "the handle seed " + std::to_string(seed) + " is not above every handle");
  if (seed == 0) throw Error(ErrorCode::InvalidArgument, "the handle seed cannot be 0");
  next_handle_ = seed;
}

// Gives the first indexed record whose name equals `name` in any case, or 0. The index stores only
// hashes and handles, so each candidate is checked against its record's current name.
Handle Database::record_by_name(const Table& t, std::string_view name) const {
  const std::uint64_t hash = name_hash(name);
  auto matches = [&](Handle h) {
    // An entry whose record went (an audit drops such records) names nothing.
    auto* r = get<SymbolRecord>(h);
    return r && same_name(r->name, name);
  };
  // Only one of the two indexes is live at a time, chosen by wide_names.
  if (t.wide_names) return t.by_name_wide.find(hash, matches);
  return t.by_name.find(hash, [&](std::uint32_t h) { return matches(h); });
}

// A record missing from the store is not indexed. `hash_of` answers the index with a held record's
// name hash, or with 0 when the record is gone.
void Database::index_name(Table& t, Handle record) {
  const auto* r = get<SymbolRecord>(record);
  if (!r) return;
  auto hash_of = [this](Handle h) {
    const auto* held = get<SymbolRecord>(h);
    return held ? name_hash(held->name) : 0;
  };
  if (!t.wide_names && record > UINT32_MAX) {
    // The first handle too large for four bytes: the index moves to eight.
    t.by_name.for_each([&](std::uint32_t h) { t.by_name_wide.insert(hash_of(h), h, hash_of); });
    t.by_name.clear();
    t.wide_names = true;
  }
  if (t.wide_names)
    t.by_name_wide.insert(name_hash(r->name), record, hash_of);
  else
    t.by_name.insert(name_hash(r->name), static_cast<std::uint32_t>(record),
                     [&](std::uint32_t h) { return hash_of(h); });
}

// Rebuilds the index from the record list in order and indexes each name once, so the earliest
// record of a name is the one found. It is needed after names change or records leave the list.
void Database::reindex_names(Table& t) {
  t.by_name.clear();
  t.by_name_wide.clear();
  t.wide_names = false;
  for (Handle h : t.records)
    if (auto* r = get<SymbolRecord>(h); r && !record_by_name(t, r->name)) index_name(t, h);
}

Handle Database::find_record(TableKind k, const std::string& name) const { return record_by_name(table(k), name); }

// Neither the name's form nor its uniqueness is checked. The record is owned by the table and
// appended to its list even when its name is already taken.
Handle Database::add_record_unchecked(TableKind k, std::unique_ptr<SymbolRecord> rec) {
  Handle t = std_.table(k);
  Table& table = at<Table>(t);
  // The first record of a name is the one found by it, as a walk in order of addition would.
  const bool first_of_name = record_by_name(table, rec->name) == 0;
  Handle h = add_object(std::move(rec), t);
  table.records.push_back(h);
  if (first_of_name) index_name(table, h);
  return h;
}

// Checks the name's form and uniqueness before the unchecked add.
Handle Database::add_record(TableKind k, std::unique_ptr<SymbolRecord> rec) {
  if (!rec) throw Error(ErrorCode::InvalidArgument, "no record to add");
  if (!valid_record_name(rec->name)) throw Error(ErrorCode::InvalidArgument, "invalid name \"" + rec->name + "\"");
  if (record_by_name(table(k), rec->name))
    throw Error(ErrorCode::InvalidArgument, std::string(table_dxf_name(k)) + " \"" + rec->name + "\" exists already");
  return add_record_unchecked(k, std::move(rec));
}

// The layer's line type, plot style and material point at standard objects, so these must already
// exist. The name is checked by add_record.
Handle Database::add_layer(const std::string& name, Color color) {
  if (color.method() == Color::Method::ByLayer || color.method() == Color::Method::ByBlock)
    throw Error(ErrorCode::InvalidArgument, "a layer needs a colour of its own");
  auto l = named<LayerRecord>(name);
  l->color = color;
  l->linetype = std_.ltype_continuous;
  l->set_plot_style(std_.normal_plot_style);
  l->set_material(std_.material_global);
  return add_record(TableKind::Layer, std::move(l));
}

Handle Database::add_block(const std::string& name, Point3 base) {
  auto br = named<BlockRecord>(name);
  br->base_point = base;
  return add_block_record(std::move(br), true);
}

// With `check_name` false, the name is neither validated nor required to be unique. Either way,
// the record then gets its block begin and block end.
Handle Database::add_block_record(std::unique_ptr<BlockRecord> br, bool check_name) {
  Handle h = check_name ? add_record(TableKind::BlockRecord, std::move(br))
                        : add_record_unchecked(TableKind::BlockRecord, std::move(br));
  add_block_ends(h);
  return h;
}

// Each marker is owned by the block record, placed on layer 0 with line type ByLayer, and given
// the record's version. Its paper-space flag compares `h` with std_.paper_space as it stands at
// that moment, and a marker the field already names is kept.
void Database::add_block_ends(Handle h) {
  auto& rec = at<BlockRecord>(h);
  // The markers that open and close the block, made where missing.
  auto mark = [&]<class Marker>(Handle& field, Marker*) {
    if (get<Marker>(field)) return;
    auto m = std::make_unique<Marker>();
    m->layer = std_.layer0;
    m->linetype = std_.ltype_bylayer;
    m->since = rec.since;
    m->in_paper_space = (h == std_.paper_space);
    field = add_object(std::move(m), h);
  };
  mark(rec.block_begin, static_cast<BlockBegin*>(nullptr));
  mark(rec.block_end, static_cast<BlockEnd*>(nullptr));
}

// The object becomes owned by the dictionary and gets it as a reactor only once. A duplicate name
// is refused rather than replaced.
void Database::add_dictionary_entry(Handle dict, const std::string& name, Handle obj) {
  auto& d = at<Dictionary>(dict);
  if (name.empty()) throw Error(ErrorCode::InvalidArgument, "a dictionary entry needs a name");
  if (d.find(name)) throw Error(ErrorCode::InvalidArgument, "dictionary entry \"" + name + "\" exists already");
  Object& o = at<Object>(obj);
  o.owner = dict;
  if (std::find(o.reactors().begin(), o.reactors().end(), dict) == o.reactors().end()) o.edit_reactors().push_back(dict);
  // Entries stay sorted by name, as a drawing's dictionaries are.
  auto pos = std::lower_bound(d.entries.begin(), d.entries.end(), name,
                              [](const auto& e, const std::string& n) { return e.first < n; });
  // The comparison is plain byte order, so upper case sorts before lower case: "ACAD_COLOR" lands
  // before "ACAD_GROUP", and "Normal" before "acad".
  d.entries.insert(pos, {name, obj});
}

// Block record 0 means model space, layer 0 means the current layer, and line type 0 means
// ByLayer. The chosen layer must exist, and the paper-space flag follows the target block.
Handle Database::add_entity(std::unique_ptr<Entity> e, Handle block_record) {
  if (!e) throw Error(ErrorCode::InvalidArgument, "no entity to add");
  if (block_record == 0) block_record = std_.model_space;
  auto& br = at<BlockRecord>(block_record);
  if (e->layer == 0) e->layer = current_layer;
  if (!get<LayerRecord>(e->layer)) throw Error(ErrorCode::InvalidArgument, "entity on a layer that does not exist");
  if (e->linetype == 0) e->linetype = std_.ltype_bylayer;
  e->in_paper_space = (block_record == std_.paper_space);
  Handle h = add_object(std::move(e), block_record);
  br.entities.push_back(h);
  return h;
}

void Database::erase_entity(Handle h) {
  // The entity leaves its owner's list first, when that owner is a block record, and then the
  // store, which destroys it, so `e` must not be used afterwards.
  auto* e = get<Entity>(h);
  if (!e) throw Error(ErrorCode::NotFound, "no entity of handle " + std::to_string(h));
  if (auto* br = get<BlockRecord>(e->owner)) br->entities.erase(std::remove(br->entities.begin(), br->entities.end(), h), br->entities.end());
  objects_.erase(h);
}

std::vector<const Entity*> Database::entities(Handle block_record) const {
  std::vector<const Entity*> out;
  const auto& br = at<BlockRecord>(block_record);
  out.reserve(br.entities.size());
  // Handles in the list that name no entity are skipped, not reported.
  for (Handle h : br.entities)
    if (auto* e = get<Entity>(h)) out.push_back(e);
  return out;
}

// Can run again on a complete or partly loaded drawing. Each standard object is looked for first
// through its std_ field, then by name or kind, and is made only when missing. Objects a file
// brought keep their fields; only new ones get defaults.
void Database::complete_standard_objects() {
  // Which of the standard objects are there: a handle names an object of the kind wanted.
  auto holds_table = [this](Handle h, TableKind k) {
    auto* t = get<Table>(h);
    return t && t->kind == k;
  };
  // The entry of that name (in any letter case: R14 files spell the multiline style's
  // "STANDARD") in a dictionary when it names an object of type T; an entry naming something else
  // is dropped, so that the object made in its place can take the name.
  auto entry = [this]<class T>(Handle dict, const char* name, T*) -> Handle {
    auto* d = get<Dictionary>(dict);
    if (!d) return 0;
    for (auto it = d->entries.begin(); it != d->entries.end(); ++it) {
      if (!same_name(it->first, name)) continue;
      if (get<T>(it->second)) return it->second;
      // Only the first entry with a matching name is examined. Dropping one of the wrong type
      // frees the name for add_dictionary_entry, which refuses duplicates.
      d->entries.erase(it);
      return 0;
    }
    return 0;
  };

  // A new drawing gives its first objects the handles drawings made from scratch have: the tables
  // from 1 (4 left free), the named-object dictionary at 0xC (0xB is the table of viewport entity
  // headers of R14 and R2000 files, which a writer adds), the standard records and dictionaries
  // up to 0x27, a few handles free between them. Everything else follows from 0x28. A drawing that
  // holds objects already numbers what it lacks from its seed.
  const bool fresh = objects_.empty() && next_handle_ == 1;
  constexpr Handle kFirstUnnumbered = 0x28;
  // In a fresh drawing the seed jumps to 0x28, so objects made without a fixed number start there.
  if (fresh) next_handle_ = kFirstUnnumbered;
  // The lambda lends the seed a fixed number for one make. For example, the layer table is made
  // with the seed at 2, which add_object takes, and the seed then returns to its running value. A
  // number of 0, or a drawing that is not fresh, uses the running seed.
  auto numbered = [&](Handle h, auto make) {
    if (!fresh || h == 0) return make();
    const Handle next = next_handle_;
    next_handle_ = h;
    auto made = make();
    next_handle_ = next;
    return made;
  };

  // The tables, in the order a new drawing numbers them.
  const std::pair<TableKind, Handle> order[] = {
      {TableKind::BlockRecord, 0x1}, {TableKind::Layer, 0x2}, {TableKind::TextStyle, 0x3},
      {TableKind::Linetype, 0x5},    {TableKind::View, 0x6},  {TableKind::Ucs, 0x7},
      {TableKind::Viewport, 0x8},    {TableKind::AppId, 0x9}, {TableKind::DimStyle, 0xA}};
  for (const auto& [kind, number] : order) {
    const TableKind k = kind;  // a variable of its own, for the lambdas below
    Handle& t = std_.tables[static_cast<int>(k)];
    // A std_ field naming a table of the right kind wins. Otherwise the first such table in store
    // order is adopted, and a new one, owned by nothing, is made only when none exists.
    if (holds_table(t, k)) continue;
    t = 0;
    objects_.for_each([&](const Object* o) {
      if (!t && holds_table(o->handle, k)) t = o->handle;
    });
    if (!t) t = numbered(number, [&] { return add_object(std::make_unique<Table>(k), 0); });
  }

  // The named-object dictionary and its standard entries.
  if (!get<Dictionary>(std_.named_objects))
    std_.named_objects = numbered(0xC, [&] { return add_object(std::make_unique<Dictionary>(), 0); });
  // True only when this call made the layout dictionary. A layout dictionary from a file leaves it
  // to the file's own layouts which layouts are made below.
  bool made_layout_dict = false;
  auto dict = [&](Handle& field, const char* name, Version since, Handle number, bool with_default = false) {
    // A field already naming a dictionary of the right type is kept as it is.
    if (with_default ? get<DictionaryWithDefault>(field) != nullptr : get<Dictionary>(field) != nullptr) return;
    field = with_default ? entry(std_.named_objects, name, static_cast<DictionaryWithDefault*>(nullptr))
                         : entry(std_.named_objects, name, static_cast<Dictionary*>(nullptr));
    // One a file brought is of the version that brought that name in, as a new one would be.
    if (field) {
      at<Dictionary>(field).since = since;
      return;
    }
    std::unique_ptr<Dictionary> d = with_default ? std::make_unique<DictionaryWithDefault>() : std::make_unique<Dictionary>();
    d->since = since;
    field = numbered(number, [&] { return add_object(std::move(d), std_.named_objects); });
    add_dictionary_entry(std_.named_objects, name, field);
    // Comparing addresses tells which std_ field this call is filling.
    if (&field == &std_.layout_dict) made_layout_dict = true;
  };
  dict(std_.group_dict, "ACAD_GROUP", Version::AC1014, 0xD);
  dict(std_.layout_dict, "ACAD_LAYOUT", Version::AC1015, 0x1A);
  dict(std_.mlinestyle_dict, "ACAD_MLINESTYLE", Version::AC1014, 0x17);
  dict(std_.plotsettings_dict, "ACAD_PLOTSETTINGS", Version::AC1015, 0x19);
  dict(std_.plotstyle_dict, "ACAD_PLOTSTYLENAME", Version::AC1015, 0xE, true);
  // These two have no fixed number, so in a new drawing they take the running seed from 0x28.
  dict(std_.color_dict, "ACAD_COLOR", Version::AC1018, 0);
  dict(std_.material_dict, "ACAD_MATERIAL", Version::AC1021, 0);
  // The raster variables are made on first use; a file's are taken.
  if (!get<Dictionary>(std_.image_vars_dict))
    std_.image_vars_dict = entry(std_.named_objects, "ACAD_IMAGE_VARS", static_cast<Dictionary*>(nullptr));
  if (!get<RasterVariables>(std_.raster_variables))
    std_.raster_variables = entry(std_.image_vars_dict, "RASTERVARIABLES", static_cast<RasterVariables*>(nullptr));

  // The "Normal" placeholder lives in the plot style dictionary and becomes that dictionary's
  // default whenever its default names nothing.
  if (!get<PlaceHolder>(std_.normal_plot_style)) {
    std_.normal_plot_style = entry(std_.plotstyle_dict, "Normal", static_cast<PlaceHolder*>(nullptr));
    if (!std_.normal_plot_style) {
      auto ph = std::make_unique<PlaceHolder>();
      ph->since = Version::AC1015;
      std_.normal_plot_style = numbered(0xF, [&] { return add_object(std::move(ph), std_.plotstyle_dict); });
      add_dictionary_entry(std_.plotstyle_dict, "Normal", std_.normal_plot_style);
    }
  }
  if (auto& d = at<DictionaryWithDefault>(std_.plotstyle_dict); !object(d.default_entry))
    d.default_entry = std_.normal_plot_style;
  if (!get<MLineStyle>(std_.standard_mlinestyle)) {
    std_.standard_mlinestyle = entry(std_.mlinestyle_dict, "Standard", static_cast<MLineStyle*>(nullptr));
    if (!std_.standard_mlinestyle) {
      std_.standard_mlinestyle =
          numbered(0x18, [&] { return add_object(std::make_unique<MLineStyle>(), std_.mlinestyle_dict); });
      add_dictionary_entry(std_.mlinestyle_dict, "Standard", std_.standard_mlinestyle);
    }
  }
  // Materials have no fixed number and take the running seed; each one made is entered under its
  // name.
  auto material = [&](Handle& field, const char* name) {
    if (get<Material>(field)) return;
    field = entry(std_.material_dict, name, static_cast<Material*>(nullptr));
    if (field) return;
    auto m = std::make_unique<Material>();
    m->name = name;
    m->since = Version::AC1021;
    field = add_object(std::move(m), std_.material_dict);
    add_dictionary_entry(std_.material_dict, name, field);
  };
  material(std_.material_byblock, "ByBlock");
  material(std_.material_bylayer, "ByLayer");
  material(std_.material_global, "Global");

  // Line types, the layer 0, the text and dimension styles, the application id: found by name,
  // else made.
  auto record = [&]<class T>(Handle& field, TableKind k, const char* name, T*, Handle number) {
    if (get<T>(field)) return false;
    field = find_record(k, name);
    if (get<T>(field)) return false;
    field = numbered(number, [&] { return add_record_unchecked(k, named<T>(name)); });
    return true;
  };
  // Line types come first because layer 0 takes Continuous, and the text style comes before the
  // dimension style that points at it.
  record(std_.ltype_byblock, TableKind::Linetype, "ByBlock", static_cast<LinetypeRecord*>(nullptr), 0x14);
  record(std_.ltype_bylayer, TableKind::Linetype, "ByLayer", static_cast<LinetypeRecord*>(nullptr), 0x15);
  if (record(std_.ltype_continuous, TableKind::Linetype, "Continuous", static_cast<LinetypeRecord*>(nullptr), 0x16))
    at<LinetypeRecord>(std_.ltype_continuous).description = "Solid line";
  // A new layer 0 gets colour index 7 and the standard line type, plot style and material; a layer
  // 0 that was found keeps its own.
  if (record(std_.layer0, TableKind::Layer, "0", static_cast<LayerRecord*>(nullptr), 0x10)) {
    auto& l = at<LayerRecord>(std_.layer0);
    l.color = Color::from_index(7);
    l.linetype = std_.ltype_continuous;
    l.set_plot_style(std_.normal_plot_style);
    l.set_material(std_.material_global);
  }
  record(std_.text_style_standard, TableKind::TextStyle, "Standard", static_cast<TextStyleRecord*>(nullptr), 0x11);
  record(std_.appid_acad, TableKind::AppId, "ACAD", static_cast<AppIdRecord*>(nullptr), 0x12);
  if (record(std_.dimstyle_standard, TableKind::DimStyle, "Standard", static_cast<DimStyleRecord*>(nullptr), 0x27))
    at<DimStyleRecord>(std_.dimstyle_standard).text_style = std_.text_style_standard;
  // The active viewport record takes the running seed.
  record(std_.active_viewport, TableKind::Viewport, "*Active", static_cast<ViewportRecord*>(nullptr), 0);

  // Model space and the two paper spaces with their layouts. A file with layouts of its own gets
  // no layout (nor space) it did not hold but the model's.
  auto space = [&](Handle& field, const char* name, Version since, Handle number) {
    if (!get<BlockRecord>(field)) field = find_record(TableKind::BlockRecord, name);
    if (get<BlockRecord>(field)) {
      add_block_ends(field);
      return;
    }
    auto br = named<BlockRecord>(name);
    br->since = since;
    // The record, then its block and block end.
    field = numbered(number, [&] { return add_block_record(std::move(br), false); });
  };
  auto has_paper_ends = [this](Handle h) {
    auto* b = get<BlockRecord>(h);
    return b && get<BlockBegin>(b->block_begin) && get<BlockEnd>(b->block_end);
  };
  space(std_.model_space, "*Model_Space", Version::AC1014, 0x1F);
  // Asked before `space` runs, because `field` is assigned only after a new record and its ends
  // exist. Ends made then compared against the old paper_space handle and were left unflagged, so
  // they are flagged below.
  const bool paper_was_there = has_paper_ends(std_.paper_space) ||
                               has_paper_ends(find_record(TableKind::BlockRecord, "*Paper_Space"));
  space(std_.paper_space, "*Paper_Space", Version::AC1014, 0);
  if (!paper_was_there) {
    at<BlockEnd>(at<BlockRecord>(std_.paper_space).block_end).in_paper_space = true;
    at<BlockBegin>(at<BlockRecord>(std_.paper_space).block_begin).in_paper_space = true;
  }
  // A second paper space (of Layout2) only in a new drawing or where a file holds one: a file
  // without layouts (R14) has one paper space, and gets the layout of that one alone.
  if ((fresh && made_layout_dict) || get<BlockRecord>(std_.paper_space1) || find_record(TableKind::BlockRecord, "*Paper_Space0"))
    space(std_.paper_space1, "*Paper_Space0", Version::AC1015, 0);

  // A missing block skips the layout. A layout already linked to the block is adopted from the
  // layout dictionary. Otherwise one is made, except that a layout dictionary from a file gets
  // only the Model layout (tab 0) added.
  auto layout = [&](Handle& field, const char* name, int tab, Handle block, Handle number) {
    if (!block) return;
    if (!get<Layout>(field)) {
      field = 0;
      for (const auto& [n, h] : at<Dictionary>(std_.layout_dict).entries)
        if (auto* l = get<Layout>(h); l && l->block_record == block) {
          field = h;
          break;
        }
    }
    if (!field) {
      if (!made_layout_dict && tab != 0) return;
      auto l = std::make_unique<Layout>();
      l->name = name;
      l->tab_order = tab;
      l->block_record = block;
      l->since = Version::AC1015;
      // Only the Model layout gets these plot and layout flags.
      if (tab == 0) {
        l->plot_flags = 1712;
        l->plot_type = 0;
        l->layout_flags = 1;
      }
      field = numbered(number, [&] { return add_object(std::move(l), std_.layout_dict); });
      (void)entry(std_.layout_dict, name, static_cast<Layout*>(nullptr));
      if (!at<Dictionary>(std_.layout_dict).find(name)) add_dictionary_entry(std_.layout_dict, name, field);
    }
    // The block record is pointed back at the layout only when it names no layout.
    if (auto& b = at<BlockRecord>(block); !get<Layout>(b.layout)) b.layout = field;
  };
  // Layouts whose block is gone are dropped first, together with what only they held, so none of
  // them is adopted for a space.
  drop_layouts_without_space();
  layout(std_.layout_model, "Model", 0, std_.model_space, 0x22);
  layout(std_.layout1, "Layout1", 1, std_.paper_space, 0);
  layout(std_.layout2, "Layout2", 2, std_.paper_space1, 0);

  // Current settings that name nothing fall back to the standard objects, except the dimension
  // text style, which falls back to 0.
  if (!get<LayerRecord>(current_layer)) current_layer = std_.layer0;
  if (!get<LinetypeRecord>(current_linetype)) current_linetype = std_.ltype_bylayer;
  if (!get<TextStyleRecord>(current_text_style)) current_text_style = std_.text_style_standard;
  if (!get<TextStyleRecord>(dim_text_style)) dim_text_style = 0;
  if (!get<DimStyleRecord>(current_dimstyle)) current_dimstyle = std_.dimstyle_standard;
  if (!get<MLineStyle>(current_mlinestyle)) current_mlinestyle = std_.standard_mlinestyle;
  if (!get<Layout>(current_layout)) current_layout = std_.layout_model;

  // An object comes no earlier than its owner (the layouts of an R14 file, say, and what they own).
  for (const auto& [h, tie] : owner_ties())
    if (Object* o = object(h); o && tie.held && o->since < tie.since) o->since = tie.since;
}

std::unordered_map<Handle, Database::OwnerTie> Database::owner_ties() const {
  // Each object is settled once: a chain of owners is walked up to the first object settled
  // already (or one that settles itself: a table, the named-object dictionary, an entity or a
  // record), and everything on it is settled on the way back. A chain that comes back to itself
  // ties nothing.
  std::unordered_map<Handle, OwnerTie> ties;
  auto self_settled = [this](const Object& o) {
    return o.type() == ObjectType::Table || o.handle == std_.named_objects || is_entity(o.type()) ||
           dynamic_cast<const SymbolRecord*>(&o) != nullptr;
  };
  std::vector<const Object*> chain;
  // Every object walked so far: one here but not yet settled is on the chain being walked.
  std::unordered_set<Handle> walked;
  objects_.for_each([&](const Object* start) {
    // Self-settled objects get no tie of their own, so ties exist only for objects held through
    // dictionaries or other objects.
    if (self_settled(*start) || ties.count(start->handle)) return;
    chain.clear();
    OwnerTie top;  // what the chain's upper end gives
    for (const Object* o = start;;) {
      chain.push_back(o);
      walked.insert(o->handle);
      const Object* owner = o->owner != 0 ? object(o->owner) : nullptr;
      if (!owner) break;  // not held
      // An owner already walked but not yet tied can only be on this chain, so the chain loops and
      // `top` stays default-constructed.
      if (walked.count(owner->handle) && !ties.count(owner->handle)) break;  // a loop
      if (self_settled(*owner)) {
        // A self-settled owner ties the chain with its own version.
        top = {true, owner->since};
        break;
      }
      if (auto it = ties.find(owner->handle); it != ties.end()) {
        top = it->second;
        break;
      }
      o = owner;
    }
    // Going back down, each object gets the highest version on the path from the top to it. With
    // the top at AC1015, an owner at AC1018 and the start at AC1014, both the owner and the start
    // get AC1018.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      top.since = std::max(top.since, (*it)->since);
      ties[(*it)->handle] = top;
    }
  });
  return ties;
}

std::vector<Handle> Database::unowned_objects() const {
  const auto ties = owner_ties();
  std::vector<Handle> out;
  objects_.for_each([&](const Object* o) {
    // Only objects whose tie is not held are listed; self-settled objects have no tie and are
    // never listed.
    if (auto it = ties.find(o->handle); it != ties.end() && !it->second.held) out.push_back(o->handle);
  });
  return out;
}

// Objects are erased first, and then one pass clears every reference to something not held,
// including references to what was just erased. Returns the number of objects dropped, not of
// references cleared.
std::size_t Database::drop_unowned_objects() {
  const std::vector<Handle> unowned = unowned_objects();
  for (Handle h : unowned) objects_.erase(h);
  // References to what is not held go, those to what was just dropped among them.
  const auto held = [this](Handle h) { return h != 0 && object(h) != nullptr; };
  objects_.for_each([&](Object* o) {
    // edit_reactors is reached only when some reactor is missing.
    if (!o->reactors().empty() && !std::all_of(o->reactors().begin(), o->reactors().end(), held))
      std::erase_if(o->edit_reactors(), [&](Handle h) { return !held(h); });
    if (o->xdictionary() && !held(o->xdictionary())) o->set_xdictionary(0);
    // Told by type: the pass runs over every entity of a drawing.
    if (o->type() == ObjectType::Dictionary || o->type() == ObjectType::DictionaryWithDefault) {
      // The exact type test makes the static_cast sound; a DictionaryWithDefault also has its
      // default cleared when that names nothing held.
      auto* d = static_cast<Dictionary*>(o);
      std::erase_if(d->entries, [&](const auto& e) { return !held(e.second); });
      if (auto* w = dynamic_cast<DictionaryWithDefault*>(d); w && !held(w->default_entry)) w->default_entry = 0;
    } else if (auto* b = as<BlockRecord>(o)) {
      // A block's layout link is cleared when it names no layout, whether the object is missing or
      // of another type.
      if (!get<Layout>(b->layout)) b->layout = 0;
    } else if (auto* l = as<Layout>(o)) {
      if (!held(l->last_viewport)) l->last_viewport = 0;
    } else if (auto* hatch = as<Hatch>(o)) {
      for (auto& loop : hatch->loops) std::erase_if(loop.sources, [&](Handle s) { return !held(s); });
    }
  });
  return unowned.size();
}

std::size_t Database::drop_layouts_without_space() {
  // Layouts are collected first and erased after the walk, so the store does not change while
  // being walked. What they owned is then left with no owner chain, and drop_unowned_objects drops
  // it and clears the entries that named them.
  std::vector<Handle> gone;
  objects_.for_each([&](const Object* o) {
    if (o->type() == ObjectType::Layout && !get<BlockRecord>(static_cast<const Layout*>(o)->block_record))
      gone.push_back(o->handle);
  });
  if (gone.empty()) return 0;
  for (Handle h : gone) objects_.erase(h);
  drop_unowned_objects();
  return gone.size();
}

// IMAGEFRAME lives in the raster variables object, not in the header. It takes a 16- or 32-bit
// integer from 0 to 2, and its first setting makes ACAD_IMAGE_VARS and its RASTERVARIABLES entry.
// Every other name is stored in the header under '$' and its upper-case form, so "ltscale" becomes
// "$LTSCALE".
void Database::set_system_variable(const std::string& name, const HeaderValue& value) {
  const std::string key = upper(name);
  if (key == "IMAGEFRAME") {
    int v;
    if (auto* a = std::get_if<std::int16_t>(&value))
      v = *a;
    else if (auto* b = std::get_if<std::int32_t>(&value))
      v = *b;
    else
      throw Error(ErrorCode::InvalidArgument, "IMAGEFRAME takes an integer");
    if (v < 0 || v > 2) throw Error(ErrorCode::InvalidArgument, "IMAGEFRAME takes 0, 1 or 2");
    if (!std_.raster_variables) {
      std_.image_vars_dict = add_object(std::make_unique<Dictionary>(), std_.named_objects);
      add_dictionary_entry(std_.named_objects, "ACAD_IMAGE_VARS", std_.image_vars_dict);
      std_.raster_variables = add_object(std::make_unique<RasterVariables>(), std_.image_vars_dict);
      add_dictionary_entry(std_.image_vars_dict, "RASTERVARIABLES", std_.raster_variables);
    }
    at<RasterVariables>(std_.raster_variables).frame = v;
    return;
  }
  header_.set("$" + key, value);
}

// IMAGEFRAME reads 1 while no raster variables object exists. Any other name throws NotFound when
// the header lacks it.
HeaderValue Database::system_variable(const std::string& name) const {
  const std::string key = upper(name);
  if (key == "IMAGEFRAME") {
    int frame = std_.raster_variables ? at<RasterVariables>(std_.raster_variables).frame : 1;
    return static_cast<std::int16_t>(frame);
  }
  const HeaderVariable* v = header_.find("$" + key);
  if (!v) throw Error(ErrorCode::NotFound, "no system variable " + name);
  return v->value;
}

// A linear match over the layout dictionary's entries in any letter case, giving 0 when none
// matches. The entry found need not name a Layout.
Handle Database::find_layout(const std::string& name) const {
  const std::string key = upper(name);
  for (const auto& [n, h] : at<Dictionary>(std_.layout_dict).entries)
    if (upper(n) == key) return h;
  return 0;
}

std::vector<Handle> Database::layouts() const {
  std::vector<Handle> out;
  for (const auto& [n, h] : at<Dictionary>(std_.layout_dict).entries)
    if (get<Layout>(h)) out.push_back(h);
  // std::sort is not stable, so two layouts with the same tab order come in no set order.
  std::sort(out.begin(), out.end(), [this](Handle a, Handle b) { return at<Layout>(a).tab_order < at<Layout>(b).tab_order; });
  return out;
}

// The model layout only sets TILEMODE to 1. A paper layout sets it to 0, and its block must become
// the one named *Paper_Space.
void Database::set_current_layout(const std::string& name) {
  Handle h = find_layout(name);
  if (!h) throw Error(ErrorCode::NotFound, "no layout \"" + name + "\"");
  Layout& l = at<Layout>(h);
  if (l.block_record == std_.model_space) {
    header_.set("$TILEMODE", std::int16_t{1});
    current_layout = h;
    return;
  }
  header_.set("$TILEMODE", std::int16_t{0});
  if (l.block_record != std_.paper_space) {
    // The current paper layout's block is the one called *Paper_Space: swap the names.
    BlockRecord& now = at<BlockRecord>(std_.paper_space);
    BlockRecord& next = at<BlockRecord>(l.block_record);
    // Names and versions trade places between the two blocks. If the chosen block was
    // *Paper_Space0, the former *Paper_Space takes that name. The name index is rebuilt because
    // both names moved.
    std::swap(now.name, next.name);
    std::swap(now.since, next.since);
    reindex_names(table(TableKind::BlockRecord));
    // Entities and both block markers follow the names: the new paper space's items are flagged
    // and the old one's cleared, and each marker takes its block's version.
    for (Handle e : now.entities) at<Entity>(e).in_paper_space = false;
    for (Handle e : next.entities) at<Entity>(e).in_paper_space = true;
    for (BlockRecord* b : {&now, &next}) {
      bool ps = (b == &next);
      if (auto* e = get<Entity>(b->block_begin)) e->in_paper_space = ps, e->since = b->since;
      if (auto* e = get<Entity>(b->block_end)) e->in_paper_space = ps, e->since = b->since;
    }
    // The std_ fields keep naming blocks by role: paper_space follows *Paper_Space, and
    // paper_space1 takes the old block when the chosen one was its.
    if (std_.paper_space1 == l.block_record) std_.paper_space1 = std_.paper_space;
    std_.paper_space = l.block_record;
  }
  current_layout = h;
}

// Stages run in a fixed order, and each one reports before it fixes. A cancel between or inside
// stages returns what was found so far, keeping the fixes made up to then.
AuditResult Database::audit(bool fix, const std::function<bool()>& cancelled) {
  AuditResult r;
  // Asked at every pass and every 4096 entities or objects: a drawing of tens of millions of
  // entities takes seconds to audit.
  std::size_t looked = 0;
  bool stopped = false;
  // Once cancelled, the audit stays cancelled, so `cancelled` is not asked again after it answers
  // true.
  const auto stop = [&] {
    if (!stopped && cancelled) stopped = cancelled();
    return stopped;
  };
  // Asks only on every 4096th item (4096, 8192, …) because `looked` is masked with 0xFFF; a stop
  // seen earlier answers at once.
  const auto stop_now_and_then = [&] { return stopped || ((++looked & 0xFFF) == 0 && stop()); };
  auto report = [&](const std::string& msg, bool fixable) {
    ++r.errors_found;
    // Every report here is fixable, so errors_fixed equals errors_found when fixing and stays 0
    // otherwise.
    if (fix && fixable) ++r.errors_fixed;
    r.messages.push_back(msg);
  };
  // Table records that no longer exist.
  // The lists are mended in place, and only where something is missing: a drawing of a million
  // entities needs no second list of them.
  for (TableKind k : kTableOrder) {
    Table& t = table(k);
    const auto gone = [this](Handle h) { return !get<SymbolRecord>(h); };
    bool missing = false;
    for (Handle h : t.records)
      if (gone(h)) {
        missing = true;
        report(std::string(table_dxf_name(k)) + " table lists a missing record " + std::to_string(h), true);
      }
    // The name index is rebuilt along with the list, since it may hold handles of the missing
    // records.
    if (fix && missing) {
      std::erase_if(t.records, gone);
      reindex_names(t);
    }
  }
  // Entities of every block record.
  if (stop()) return r;
  // Entities with bad geometry are erased after the walk, since erase_entity edits the very list
  // being walked.
  std::vector<Handle> to_erase;
  for (Handle bh : table(TableKind::BlockRecord).records) {
    auto* br = get<BlockRecord>(bh);
    if (!br) continue;
    bool missing = false;
    for (Handle h : br->entities) {
      if (stop_now_and_then()) return r;
      auto* e = get<Entity>(h);
      if (!e) {
        report("block " + br->name + " lists a missing entity", true);
        missing = true;
        continue;
      }
      bool bad_geometry = false;
      // An arc fails on a non-finite centre, radius or angle, or on a radius not above 0;
      // `!(radius > 0)` also catches NaN.
      if (auto* a = dynamic_cast<Arc*>(e))
        bad_geometry = !finite(a->center) || !(a->radius > 0) || !std::isfinite(a->radius) ||
                       !std::isfinite(a->start_angle) || !std::isfinite(a->end_angle);
      else if (auto* p = dynamic_cast<Polyline*>(e))
        bad_geometry = std::any_of(p->vertices.begin(), p->vertices.end(),
                                   [](const Polyline::Vertex& v) { return !std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.bulge); });
      else if (auto* l = dynamic_cast<Line*>(e))
        bad_geometry = !finite(l->start) || !finite(l->end);
      if (bad_geometry) {
        report(std::string(dxf_name(e->type())) + " " + std::to_string(h) + " has invalid geometry", true);
        if (fix) {
          to_erase.push_back(h);
          // An entity marked for erasing is not checked any further.
          continue;
        }
      }
      if (e->owner != bh) {
        report("entity " + std::to_string(h) + " has the wrong owner", true);
        if (fix) e->owner = bh;
      }
      if (!get<LayerRecord>(e->layer)) {
        report("entity " + std::to_string(h) + " is on a missing layer", true);
        if (fix) e->layer = std_.layer0;
      }
      if (!get<LinetypeRecord>(e->linetype)) {
        report("entity " + std::to_string(h) + " has a missing line type", true);
        if (fix) e->linetype = std_.ltype_bylayer;
      }
    }
    // Handles of missing entities leave the list only when fixing.
    if (fix && missing) std::erase_if(br->entities, [this](Handle h) { return !get<Entity>(h); });
  }
  if (fix)
    for (Handle h : to_erase) erase_entity(h);
  // Layers.
  if (stop()) return r;
  for (Handle h : table(TableKind::Layer).records) {
    auto* l = get<LayerRecord>(h);
    if (l && !get<LinetypeRecord>(l->linetype)) {
      report("layer " + l->name + " has a missing line type", true);
      if (fix) l->linetype = std_.ltype_continuous;
    }
  }
  // Objects no owner ties to the drawing, and dictionary entries and extension dictionaries that
  // name nothing; fixing drops the objects and every reference to what is not held.
  if (stop()) return r;
  // Listed once and used both for the reports and to decide whether to drop below.
  const std::vector<Handle> unowned = unowned_objects();
  for (Handle h : unowned) {
    const Object& o = *object(h);
    // The message separates an object whose owner exists but is itself unheld or on a loop from
    // one whose owner is 0 or missing.
    report(std::string(dxf_name(o.type())) + " " + std::to_string(h) +
               (o.owner && object(o.owner) ? " belongs to an object that has no owner in the drawing"
                                           : " has no owner in the drawing"),
           true);
  }
  bool dangling = false;
  if (stop()) return r;
  objects_.for_each([&](const Object* o) {
    // A stop skips the remaining objects, and the check after the walk then returns.
    if (stop_now_and_then()) return;
    if (o->xdictionary() && !object(o->xdictionary())) {
      report(std::string(dxf_name(o->type())) + " " + std::to_string(o->handle) + " names a missing extension dictionary", true);
      dangling = true;
    }
    if (auto* d = dynamic_cast<const Dictionary*>(o))
      for (const auto& [name, h] : d->entries)
        if (!object(h)) {
          report("dictionary entry " + name + " names a missing object", true);
          dangling = true;
        }
  });
  if (stop()) return r;
  // One drop removes the unowned objects and clears the dangling dictionary entries and extension
  // dictionaries together.
  if (fix && (dangling || !unowned.empty())) drop_unowned_objects();
  // Layouts that show no space of the drawing; fixing drops them and gives every space a layout.
  bool spaceless = false;
  objects_.for_each([&](const Object* o) {
    if (o->type() != ObjectType::Layout) return;
    auto* l = static_cast<const Layout*>(o);
    if (get<BlockRecord>(l->block_record)) return;
    report("layout " + l->name + " shows a missing space", true);
    spaceless = true;
  });
  // complete_standard_objects drops the spaceless layouts and makes the standard layouts again
  // where they are missing.
  if (fix && spaceless) complete_standard_objects();
  // Current settings.
  if (!get<LayerRecord>(current_layer)) {
    report("the current layer does not exist", true);
    if (fix) current_layer = std_.layer0;
  }
  if (!get<Layout>(current_layout)) {
    report("the current layout does not exist", true);
    if (fix) current_layout = std_.layout_model;
  }
  // For example, with 0x80 the largest handle and the seed also at 0x80, fixing sets the seed to
  // 0x81.
  if (!objects_.empty() && objects_.max_handle() >= next_handle_) {
    report("the handle seed is not above every handle", true);
    if (fix) next_handle_ = objects_.max_handle() + 1;
  }
  return r;
}

Extents Database::model_extents() const {
  Extents e;
  add_model_extents(e, {});
  return e;
}

// Block references count through reference_extents and other entities through their own extents,
// while handles naming nothing are skipped. A cancel, asked every 4096 entities, returns false
// with `e` only partly filled.
bool Database::add_model_extents(Extents& e, const std::function<bool()>& cancelled) const {
  std::size_t looked = 0;
  for (Handle h : at<BlockRecord>(std_.model_space).entities) {
    if (cancelled && (++looked & 0xFFF) == 0 && cancelled()) return false;
    if (auto* ref = get<BlockReference>(h)) {
      e.add(reference_extents(*ref));
    } else if (auto* ent = get<Entity>(h)) {
      e.add(ent->extents());
    }
  }
  return true;
}

// A cancelled computation changes nothing. An empty model space sets EXTMIN and EXTMAX to the
// inverted ±1e20 box and zooms the active viewport to the drawing limits instead.
void Database::zoom_extents(double margin, const std::function<bool()>& cancelled) {
  Extents e;
  if (!add_model_extents(e, cancelled)) return;
  auto& vp = at<ViewportRecord>(std_.active_viewport);
  if (e.empty()) {
    header_.set("$EXTMIN", Point3{1e20, 1e20, 1e20});
    header_.set("$EXTMAX", Point3{-1e20, -1e20, -1e20});
    Extents limits;
    auto lo = std::get<Point2>(header_.find("$LIMMIN")->value);
    auto hi = std::get<Point2>(header_.find("$LIMMAX")->value);
    limits.add(lo.x, lo.y);
    limits.add(hi.x, hi.y);
    vp.zoom_to(limits, margin);
    return;
  }
  // Otherwise the header and the model layout both take the box found before the viewport zooms to
  // it.
  header_.set("$EXTMIN", e.min);
  header_.set("$EXTMAX", e.max);
  auto& model = at<Layout>(std_.layout_model);
  model.extents_min = e.min;
  model.extents_max = e.max;
  vp.zoom_to(e, margin);
}

}  // namespace kit
