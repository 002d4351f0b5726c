// The fixed object types of the format: the numbers every file gives these kinds alike (kinds
// of other numbers are named by the classes section, dwg_classes.h).
#pragma once

#include "kit/dwg/format/dwg_model.h"

#include <cstdint>

namespace kit::dwg {

namespace fixed_type {
inline constexpr std::uint16_t
    Text = 1, Attrib = 2, Attdef = 3, Block = 4, EndBlk = 5, SeqEnd = 6, Insert = 7, Minsert = 8,
    Vertex2d = 10, Vertex3d = 11, VertexMesh = 12, VertexPface = 13, VertexPfaceFace = 14,
    Polyline2d = 15, Polyline3d = 16, Arc = 17, Circle = 18, Line = 19, DimensionOrdinate = 20,
    DimensionLinear = 21, DimensionAligned = 22, DimensionAng3Pt = 23, DimensionAng2Ln = 24,
    DimensionRadius = 25, DimensionDiameter = 26, Point = 27, Face3d = 28, PolylinePface = 29,
    PolylineMesh = 30, Solid = 31, Trace = 32, Shape = 33, Viewport = 34, Ellipse = 35, Spline = 36,
    Region = 37, Solid3d = 38, Body = 39, Ray = 40, Xline = 41, Dictionary = 42, OleFrame = 43,
    Mtext = 44, Leader = 45, Tolerance = 46, Mline = 47, BlockControl = 48, BlockHeader = 49,
    LayerControl = 50, Layer = 51, StyleControl = 52, Style = 53, LtypeControl = 56, Ltype = 57,
    ViewControl = 60, View = 61, UcsControl = 62, Ucs = 63, VportControl = 64, Vport = 65,
    AppidControl = 66, Appid = 67, DimstyleControl = 68, Dimstyle = 69, VxControl = 70,
    VxTableRecord = 71, Group = 72, MlineStyle = 73, Ole2Frame = 74, LongTransaction = 76,
    LwPolyline = 77, Hatch = 78, Xrecord = 79, Placeholder = 80, VbaProject = 81, Layout = 82;
}  // namespace fixed_type

// The name of a fixed type, as the strict reading's messages give it; nullptr for a number that
// is no fixed type.
const char* fixed_type_name(std::uint16_t type);
// Whether objects of a fixed type are entities.
bool fixed_type_is_entity(std::uint16_t type);

// The fixed type of a table's control object, and the table whose control object has a type
// (false for a type that is no control object's).
std::uint16_t control_type(ControlKind kind);
bool control_kind_of(std::uint16_t type, ControlKind& kind);

}  // namespace kit::dwg
