/*
 * Lists the object kinds a file of a given version stores under a class number, and counts the
 * drawing's objects of each such kind. classes_for numbers its classes in the order they are
 * added, and class_type finds a kind's number by rebuilding and searching that same list, so the
 * two always agree.
 */
#include "kit/dwg/format/dwg_classes.h"

#include "kit/dwg/format/object_types.h"

namespace kit::dwg {

std::vector<ClassDef> classes_for(kit::Version version) {
    std::vector<ClassDef> out;
    // Numbers run from 500 in order of addition: for R14 DictionaryWithDefault is 500, Placeholder
    // 501, LwPolyline 502 and Hatch 503; for later versions Layout is 502.
    std::uint16_t number = 500;
    auto add = [&](ClassKind kind, std::uint16_t proxy, const char* app, const char* cpp, const char* dxf, bool entity) {
        out.push_back(ClassDef{kind, number++, proxy, app, cpp, dxf, entity});
    };
    if (version == kit::Version::AC1014) {
        // R14 knows no layouts; its lightweight polylines and hatches are classes.
        add(ClassKind::DictionaryWithDefault, 0, "ObjectDBX Classes", "AcDbDictionaryWithDefault", "ACDBDICTIONARYWDFLT", false);
        add(ClassKind::Placeholder, 0, "ObjectDBX Classes", "AcDbPlaceHolder", "ACDBPLACEHOLDER", false);
        add(ClassKind::LwPolyline, 0, "ObjectDBX Classes", "AcDbPolyline", "LWPOLYLINE", true);
        add(ClassKind::Hatch, 0, "ObjectDBX Classes", "AcDbHatch", "HATCH", true);
        return out;
    }
    add(ClassKind::DictionaryWithDefault, 0, "ObjectDBX Classes", "AcDbDictionaryWithDefault", "ACDBDICTIONARYWDFLT", false);
    add(ClassKind::Placeholder, 0, "ObjectDBX Classes", "AcDbPlaceHolder", "ACDBPLACEHOLDER", false);
    add(ClassKind::Layout, 0, "ObjectDBX Classes", "AcDbLayout", "LAYOUT", false);
    return out;
}

std::uint16_t class_type(ClassKind kind, kit::Version version) {
    // After R14, lightweight polylines and hatches have fixed types and never appear in the class
    // list.
    if (version != kit::Version::AC1014) {
        if (kind == ClassKind::LwPolyline) return fixed_type::LwPolyline;
        if (kind == ClassKind::Hatch) return fixed_type::Hatch;
    }
    for (const auto& c : classes_for(version))
        if (c.kind == kind) return c.number;
    // 0 for a kind the version does not declare, such as Layout in R14.
    return 0;
}

std::array<std::uint32_t, 5> class_instances(const Drawing& drawing, kit::Version version) {
    std::array<std::uint32_t, 5> counts{};
    const bool r14 = version == kit::Version::AC1014;
    // Indexed by the enumerator's value; the five slots match the five ClassKind values.
    auto add = [&](ClassKind kind) { ++counts[static_cast<std::size_t>(kind)]; };
    for (const Object& o : drawing.objects) {
        // Only dictionaries with a default entry are counted; other dictionaries are not.
        if (const auto* d = object_if<Dictionary>(o)) {
            if (d->with_default) add(ClassKind::DictionaryWithDefault);
        } else if (holds<Placeholder>(o)) {
            add(ClassKind::Placeholder);
        } else if (holds<Layout>(o)) {
            add(ClassKind::Layout);
        } else if (r14 && holds<LwPolyline>(o)) {
            add(ClassKind::LwPolyline);
        } else if (r14 && holds<Hatch>(o)) {
            add(ClassKind::Hatch);
        }
    }
    return counts;
}

}  // namespace kit::dwg
