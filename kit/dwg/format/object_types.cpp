/*
 * Maps the format's fixed object type numbers to their names and to whether they are entities, and
 * maps between table kinds and the types of their control objects. The name and control-type
 * lookups are plain switches. control_kind_of inverts control_type by trying each of the ten kinds
 * in its list, so the two agree only while that list names every kind the switch handles. Numbers
 * outside the handled set give nullptr, false or 0 rather than failing.
 */
#include "kit/dwg/format/object_types.h"

namespace kit::dwg {

// The returned strings are literals with static storage, so callers may keep the pointer without
// copying it.
const char* fixed_type_name(std::uint16_t type) {
    switch (type) {
    case fixed_type::Text: return "TEXT";
    case fixed_type::Attrib: return "ATTRIB";
    case fixed_type::Attdef: return "ATTDEF";
    case fixed_type::Block: return "BLOCK";
    case fixed_type::EndBlk: return "ENDBLK";
    case fixed_type::SeqEnd: return "SEQEND";
    case fixed_type::Insert: return "INSERT";
    case fixed_type::Minsert: return "MINSERT";
    case fixed_type::Vertex2d: return "VERTEX_2D";
    case fixed_type::Vertex3d: return "VERTEX_3D";
    case fixed_type::VertexMesh: return "VERTEX_MESH";
    case fixed_type::VertexPface: return "VERTEX_PFACE";
    case fixed_type::VertexPfaceFace: return "VERTEX_PFACE_FACE";
    case fixed_type::Polyline2d: return "POLYLINE_2D";
    case fixed_type::Polyline3d: return "POLYLINE_3D";
    case fixed_type::Arc: return "ARC";
    case fixed_type::Circle: return "CIRCLE";
    case fixed_type::Line: return "LINE";
    case fixed_type::DimensionOrdinate: return "DIMENSION_ORDINATE";
    case fixed_type::DimensionLinear: return "DIMENSION_LINEAR";
    case fixed_type::DimensionAligned: return "DIMENSION_ALIGNED";
    case fixed_type::DimensionAng3Pt: return "DIMENSION_ANG3PT";
    case fixed_type::DimensionAng2Ln: return "DIMENSION_ANG2LN";
    case fixed_type::DimensionRadius: return "DIMENSION_RADIUS";
    case fixed_type::DimensionDiameter: return "DIMENSION_DIAMETER";
    case fixed_type::Point: return "POINT";
    case fixed_type::Face3d: return "3DFACE";
    case fixed_type::PolylinePface: return "POLYLINE_PFACE";
    case fixed_type::PolylineMesh: return "POLYLINE_MESH";
    case fixed_type::Solid: return "SOLID";
    case fixed_type::Trace: return "TRACE";
    case fixed_type::Shape: return "SHAPE";
    case fixed_type::Viewport: return "VIEWPORT";
    case fixed_type::Ellipse: return "ELLIPSE";
    case fixed_type::Spline: return "SPLINE";
    case fixed_type::Region: return "REGION";
    case fixed_type::Solid3d: return "3DSOLID";
    case fixed_type::Body: return "BODY";
    case fixed_type::Ray: return "RAY";
    case fixed_type::Xline: return "XLINE";
    case fixed_type::Dictionary: return "DICTIONARY";
    case fixed_type::OleFrame: return "OLEFRAME";
    case fixed_type::Mtext: return "MTEXT";
    case fixed_type::Leader: return "LEADER";
    case fixed_type::Tolerance: return "TOLERANCE";
    case fixed_type::Mline: return "MLINE";
    case fixed_type::BlockControl: return "BLOCK_CONTROL";
    case fixed_type::BlockHeader: return "BLOCK_HEADER";
    case fixed_type::LayerControl: return "LAYER_CONTROL";
    case fixed_type::Layer: return "LAYER";
    case fixed_type::StyleControl: return "STYLE_CONTROL";
    case fixed_type::Style: return "STYLE";
    case fixed_type::LtypeControl: return "LTYPE_CONTROL";
    case fixed_type::Ltype: return "LTYPE";
    case fixed_type::ViewControl: return "VIEW_CONTROL";
    case fixed_type::View: return "VIEW";
    case fixed_type::UcsControl: return "UCS_CONTROL";
    case fixed_type::Ucs: return "UCS";
    case fixed_type::VportControl: return "VPORT_CONTROL";
    case fixed_type::Vport: return "VPORT";
    case fixed_type::AppidControl: return "APPID_CONTROL";
    case fixed_type::Appid: return "APPID";
    case fixed_type::DimstyleControl: return "DIMSTYLE_CONTROL";
    case fixed_type::Dimstyle: return "DIMSTYLE";
    case fixed_type::VxControl: return "VX_CONTROL";
    case fixed_type::VxTableRecord: return "VX_TABLE_RECORD";
    case fixed_type::Group: return "GROUP";
    case fixed_type::MlineStyle: return "MLINESTYLE";
    case fixed_type::Ole2Frame: return "OLE2FRAME";
    case fixed_type::LongTransaction: return "LONG_TRANSACTION";
    case fixed_type::LwPolyline: return "LWPOLYLINE";
    case fixed_type::Hatch: return "HATCH";
    case fixed_type::Xrecord: return "XRECORD";
    case fixed_type::Placeholder: return "ACDBPLACEHOLDER";
    case fixed_type::VbaProject: return "VBA_PROJECT";
    case fixed_type::Layout: return "LAYOUT";
    }
    // Numbers without a case end up here: the gaps in the numbering (9, 54, 55, 58, 59, 75), 0,
    // and anything above 82, which the classes section numbers instead.
    return nullptr;
}

// Entities are two runs of the numbering plus three single types. The runs are Text to Xline (any
// number from 1 to 41, 9 included) and OleFrame to Mline (43 to 47). The single types are
// Ole2Frame (74), LwPolyline (77) and Hatch (78). Dictionary (42) falls between the runs, so it is
// not an entity.
bool fixed_type_is_entity(std::uint16_t type) {
    namespace t = fixed_type;
    return (type >= t::Text && type <= t::Xline) || (type >= t::OleFrame && type <= t::Mline) || type == t::Ole2Frame ||
           type == t::LwPolyline || type == t::Hatch;
}

// Gives the type number a table's control object carries in the file, for example 50 for
// ControlKind::Layer.
std::uint16_t control_type(ControlKind k) {
    switch (k) {
    case ControlKind::Block: return fixed_type::BlockControl;
    case ControlKind::Layer: return fixed_type::LayerControl;
    case ControlKind::Style: return fixed_type::StyleControl;
    case ControlKind::Ltype: return fixed_type::LtypeControl;
    case ControlKind::View: return fixed_type::ViewControl;
    case ControlKind::Ucs: return fixed_type::UcsControl;
    case ControlKind::Vport: return fixed_type::VportControl;
    case ControlKind::Appid: return fixed_type::AppidControl;
    case ControlKind::Dimstyle: return fixed_type::DimstyleControl;
    case ControlKind::Vx: return fixed_type::VxControl;
    }
    // Reached only by a ControlKind value that has no case; 0 is not a fixed type, so callers can
    // treat it as "none".
    return 0;
}

// Searches the kinds in order for one whose control type equals the given number. For example, 52
// matches Style on the third try. On a miss, kind is left unchanged, so the caller must check the
// result before using it.
bool control_kind_of(std::uint16_t type, ControlKind& kind) {
    for (ControlKind k : {ControlKind::Block, ControlKind::Layer, ControlKind::Style, ControlKind::Ltype,
                          ControlKind::View, ControlKind::Ucs, ControlKind::Vport, ControlKind::Appid,
                          ControlKind::Dimstyle, ControlKind::Vx})
        if (control_type(k) == type) return kind = k, true;
    return false;
}

}  // namespace kit::dwg
