// The drawing writer: turns the tracing engine's spline paths into entities of a drawing database
// (one lightweight polyline per path on a layer per colour, circular arcs as arc entities) and
// saves the database as DWG or DXF. Free of any GUI code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/color.h"
#include "kit/database.h"
#include "kit/hash_slots.h"
#include "kit/version.h"
#include "trace/splines.h"
#include "trace/stop.h"

struct KitPoint2d {
  double x;
  double y;
};

// What SaveAs did: whether the file was written, and if not, why.
struct SaveResult {
  bool written = false;
  // The stop test said stop before the file was complete: nothing was written, a file of that
  // name is as it was.
  bool stopped = false;
  std::string error;
};

// The format version of an index of the version list (0 AC1027 ... 5 AC1014; any other AC1021).
kit::Version VersionForIndex(int index);
// 0 writes DWG, any other value DXF.
kit::FileType FileTypeForIndex(int fileType);

// The handles of the layers a drawing writer made or took, in order: four bytes each while every
// handle is below 2^32, as in any new drawing, eight once one is not.
class LayerList {
 public:
  size_t size() const { return wide_.empty() ? narrow_.size() : wide_.size(); }
  bool empty() const { return size() == 0; }
  kit::Handle operator[](size_t i) const { return wide_.empty() ? narrow_[i] : wide_[i]; }
  void push_back(kit::Handle h);

 private:
  std::vector<std::uint32_t> narrow_;
  std::vector<kit::Handle> wide_;  // all of them, once one does not fit in four bytes
};

class CNewDwg {
 public:
  CNewDwg();
  virtual ~CNewDwg();
  CNewDwg(const CNewDwg&) = delete;
  CNewDwg& operator=(const CNewDwg&) = delete;

  // Replaces the database by a new imperial one made through the kit's services; null on failure.
  void CreateDatabase();
  void ClearVertices();
  // Appends (x, y), drops it when it repeats the last vertex, or replaces the last vertex when
  // the direction does not change.
  void AddVertex(double x, double y);
  // With two or more vertices, adds one polyline of them to model space on the colour's layer.
  void AddPolyline(kit::Color color);
  // The layer for a colour, made on first use ("Layer1", "Layer2", ...); black and white share
  // the first layer of colour index 7. 0 on failure.
  kit::Handle LayerForColor(kit::Color color);

  // Recognises a cubic segment that is a counter-clockwise circular arc and adds it as an arc
  // entity, on the layer of `layerColor` when one is given. 1 when recognised, else 0.
  int FitArc(KitPoint2d s, KitPoint2d p1, KitPoint2d p2, KitPoint2d e, const kit::Color* layerColor = nullptr);
  // A new arc in model space (angles in radians); on `layer` when not 0, else the current layer.
  kit::Handle AddArc(double x, double y, double radius, double start, double end, kit::Handle layer = 0);
  // A line from the pen to (x, y); 0 when they are closer than 0.001.
  kit::Handle AddLine(double x, double y);
  // A solid, associative hatch bounded by three or more entities; fewer gives nothing.
  void AddSolidHatch(const std::vector<kit::Handle>& boundary);

  // A new database as CreateDatabase, with IMAGEFRAME 0. Returns 0.
  int ResetDatabase();
  // Audits, zooms to the extents and writes the database in the chosen type and version. The
  // target is replaced only by a complete file. `stopTest`, when given, is made before each step
  // and after about every megabyte of the file: once it is true the save ends (stopped), the
  // target stays as it was and no temporary is left.
  SaveResult SaveAs(const std::string& path, const std::function<bool()>& stopTest = {});

  std::shared_ptr<kit::Database> m_pDb;
  int m_nVersionIndex = 2;
  int m_nFileType = 0;
  double m_dPenX = 0;
  double m_dPenY = 0;
  std::vector<KitPoint2d> m_vertices;
  LayerList m_layerIds;

 private:
  // Brings the colour map up to date with m_layerIds.
  void IndexLayers();
  // The layers of m_layerIds by colour (the first of each colour), as their places in m_layerIds
  // plus one, and the first of colour index 7, which black and white share: a drawing of hundreds
  // of thousands of colours finds each layer in constant time instead of walking all of them, for
  // a few bytes a layer.
  kit::HashSlots<std::uint32_t> m_layerByColor;
  // The colour key of the layer at that place of m_layerIds plus one (0 when it has none).
  std::uint64_t LayerColorKey(std::uint32_t place) const;
  kit::Handle m_blackWhiteLayer = 0;
  size_t m_indexedLayers = 0;
};

// Writes paths into the builder's database as they come, set after set, as one set of all of them
// would be written: the stop test is made at the same points (before the first path of all, at
// each change of colour, after every segment), and `yOffset` is added to every y.
class PathWriter {
 public:
  PathWriter(CNewDwg* dwg, std::function<bool()> stopTest, double yOffset = 0);
  // Writes the set's paths. With `release`, as WriteAndReleasePaths: each path's segments go once
  // the path is in the drawing, and the set ends with no paths; `to_come` paths may follow in
  // later sets (room is made for them in model space's list). False once the stop test has been
  // true: nothing more is written (the path under way is dropped, the rest of the set released).
  bool Write(SplineSet& set, bool release, uint32_t to_come);
  bool Stopped() const { return stopped_; }

 private:
  CNewDwg* dwg_;
  std::function<bool()> stopTest_;
  double yOffset_;
  Rgb previous_{0, 0, 0};
  bool first_ = true;
  bool stopped_ = false;
  bool reserved_ = false;
};

// Writes every path of the set into the builder's database, stopping when the stop object asks.
void WritePathsToDrawing(SplineSet set, CNewDwg* dwg, int centerline, const StopObject* stop);
// WritePathsToDrawing with the stop test given as a function, called at the same points (before
// the first path, at each change of colour, after every segment), and `yOffset` added to every y
// (a strip of a large picture lies below the strips above it).
void WritePathsToDrawingWithTest(SplineSet set, CNewDwg* dwg, const std::function<bool()>& stopTest,
                                 double yOffset = 0);
// WritePathsToDrawingWithTest that frees each path's segments once the path is in the drawing,
// the records of the written paths as they pile up, and after a stop what is left: the set ends
// with no paths (its size, background and stroke settings stay). On an exception the paths not
// yet written stay in the set.
void WriteAndReleasePaths(SplineSet& set, CNewDwg* dwg, const std::function<bool()>& stopTest, double yOffset = 0);
