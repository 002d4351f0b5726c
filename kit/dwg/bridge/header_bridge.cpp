// The header variables the database keeps, described once (header_variables) and run by the two
// directions of the bridge.
#include "kit/dwg/bridge/header_bridge.h"

#include "kit/dwg/bridge/bridge.h"

#include <cstdint>
#include <string>

namespace kit::dwg {

namespace {

// Database to model: every variable, whatever the version (the header section writes those of
// its version).
class HeaderToModel {
public:
    using Direction = ToModel;
    explicit HeaderToModel(const kit::HeaderVariables& h) : h_(h) {}
    bool since(kit::Version) const { return true; }
    void flag(const char* name, bool& v) { v = h_.get_int16(name) != 0; }
    void num(const char* name, std::int16_t& v) { v = h_.get_int16(name); }
    void real(const char* name, double& v) { v = h_.get_double(name); }
    void text(const char* name, std::string& v) { v = h_.get_string(name); }
    void point(const char* name, Point3& v) {
        const kit::Point3 p = h_.get_point3(name);
        v = {p.x, p.y, p.z};
    }
    void plane(const char* name, Point2& v) {
        const kit::Point2 p = h_.get_point2(name);
        v = {p.x, p.y};
    }
    // A DWG file holds the universal time of a date.
    void date(const char*, const char* universal, double& v) { v = h_.get_double(universal); }
    void imperial(const char* name, bool& v) { v = h_.get_int16(name) == 0; }

private:
    const kit::HeaderVariables& h_;
};

// Model to database: the variables the file's version holds, where the database has them.
class HeaderToDatabase {
public:
    using Direction = ToDatabase;
    HeaderToDatabase(kit::HeaderVariables& h, kit::Version v) : h_(h), v_(v) {}
    bool since(kit::Version v) const { return v_ >= v; }
    void flag(const char* name, bool v) { set(name, static_cast<std::int16_t>(v ? 1 : 0)); }
    void num(const char* name, std::int16_t v) { set(name, v); }
    void real(const char* name, double v) { set(name, v); }
    void text(const char* name, const std::string& v) { set(name, v); }
    void point(const char* name, const Point3& v) { set(name, kit::Point3{v.x, v.y, v.z}); }
    void plane(const char* name, const Point2& v) { set(name, kit::Point2{v.x, v.y}); }
    // The file holds universal time; the local date is that of the same moment here.
    void date(const char* local, const char* universal, double v) {
        set(local, kit::local_julian_date(v));
        set(universal, v);
    }
    void imperial(const char* name, bool v) { set(name, static_cast<std::int16_t>(v ? 0 : 1)); }

private:
    void set(const char* name, const kit::HeaderValue& value) {
        if (h_.find(name) != nullptr) h_.set(name, value);
    }
    kit::HeaderVariables& h_;
    kit::Version v_;
};

// Each variable the database keeps, with the field of the model's header that holds it and the
// first version whose files hold it.
template <class B>
void header_variables(B& b, ModelSide<typename B::Direction, HeaderVars>& hv) {
    b.flag("$PLINEGEN", hv.plinegen);
    b.flag("$ORTHOMODE", hv.orthomode);
    b.flag("$REGENMODE", hv.regenmode);
    b.flag("$FILLMODE", hv.fillmode);
    b.flag("$QTEXTMODE", hv.qtextmode);
    b.flag("$PSLTSCALE", hv.psltscale);
    b.flag("$LIMCHECK", hv.limcheck);
    b.flag("$USRTIMER", hv.usrtimer);
    b.flag("$SKPOLY", hv.skpoly);
    b.flag("$ANGDIR", hv.angdir);
    b.flag("$SPLFRAME", hv.splframe);
    b.flag("$MIRRTEXT", hv.mirrtext);
    b.flag("$WORLDVIEW", hv.worldview);
    b.flag("$TILEMODE", hv.tilemode);
    b.flag("$PLIMCHECK", hv.plimcheck);
    b.flag("$VISRETAIN", hv.visretain);
    b.flag("$DISPSILH", hv.dispsilh);
    b.num("$PROXYGRAPHICS", hv.proxygraphics);
    b.num("$TREEDEPTH", hv.treedepth);
    b.num("$LUNITS", hv.lunits);
    b.num("$LUPREC", hv.luprec);
    b.num("$AUNITS", hv.aunits);
    b.num("$AUPREC", hv.auprec);
    b.num("$ATTMODE", hv.attmode);
    b.num("$PDMODE", hv.pdmode);
    b.num("$USERI1", hv.useri1);
    b.num("$SPLINESEGS", hv.splinesegs);
    b.num("$SURFU", hv.surfu);
    b.num("$SURFV", hv.surfv);
    b.num("$SURFTYPE", hv.surftype);
    b.num("$SURFTAB1", hv.surftab1);
    b.num("$SURFTAB2", hv.surftab2);
    b.num("$SPLINETYPE", hv.splinetype);
    b.num("$SHADEDGE", hv.shadedge);
    b.num("$SHADEDIF", hv.shadedif);
    b.num("$UNITMODE", hv.unitmode);
    b.num("$MAXACTVP", hv.maxactvp);
    b.num("$CMLJUST", hv.cmljust);
    b.num("$CECOLOR", hv.cecolor);
    b.real("$LTSCALE", hv.ltscale);
    b.real("$TEXTSIZE", hv.textsize);
    b.real("$TRACEWID", hv.tracewid);
    b.real("$SKETCHINC", hv.sketchinc);
    b.real("$FILLETRAD", hv.filletrad);
    b.real("$THICKNESS", hv.thickness);
    b.real("$ANGBASE", hv.angbase);
    b.real("$PDSIZE", hv.pdsize);
    b.real("$PLINEWID", hv.plinewid);
    b.real("$USERR1", hv.userr1);
    b.real("$CHAMFERA", hv.chamfera);
    b.real("$CHAMFERB", hv.chamferb);
    b.real("$CMLSCALE", hv.cmlscale);
    b.real("$CELTSCALE", hv.celtscale);
    b.text("$MENU", hv.menu);
    b.date("$TDCREATE", "$TDUCREATE", hv.tdcreate);
    b.date("$TDUPDATE", "$TDUUPDATE", hv.tdupdate);
    if (b.since(kit::Version::AC1015)) {
        b.text("$FINGERPRINTGUID", hv.fingerprintguid);
        b.text("$VERSIONGUID", hv.versionguid);
    }
    b.real("$TDINDWG", hv.tdindwg);
    b.real("$TDUSRTIMER", hv.tdusrtimer);
    b.point("$INSBASE", hv.model.insbase);
    b.point("$EXTMIN", hv.model.extmin);
    b.point("$EXTMAX", hv.model.extmax);
    b.plane("$LIMMIN", hv.model.limmin);
    b.plane("$LIMMAX", hv.model.limmax);
    b.real("$ELEVATION", hv.model.elevation);
    b.point("$UCSORG", hv.model.ucsorg);
    b.point("$UCSXDIR", hv.model.ucsxdir);
    b.point("$UCSYDIR", hv.model.ucsydir);
    b.point("$PINSBASE", hv.paper.insbase);
    b.point("$PEXTMIN", hv.paper.extmin);
    b.point("$PEXTMAX", hv.paper.extmax);
    b.plane("$PLIMMIN", hv.paper.limmin);
    b.plane("$PLIMMAX", hv.paper.limmax);
    b.real("$PELEVATION", hv.paper.elevation);
    b.point("$PUCSORG", hv.paper.ucsorg);
    b.point("$PUCSXDIR", hv.paper.ucsxdir);
    b.point("$PUCSYDIR", hv.paper.ucsydir);
    b.real("$DIMSCALE", hv.dim.dimscale);
    b.real("$DIMASZ", hv.dim.dimasz);
    b.real("$DIMEXO", hv.dim.dimexo);
    b.real("$DIMDLI", hv.dim.dimdli);
    b.real("$DIMEXE", hv.dim.dimexe);
    b.real("$DIMTXT", hv.dim.dimtxt);
    b.real("$DIMCEN", hv.dim.dimcen);
    b.flag("$DIMTOH", hv.dim.dimtoh);
    b.flag("$DIMTIH", hv.dim.dimtih);
    b.real("$DIMGAP", hv.dim.dimgap);
    b.num("$DIMDEC", hv.dim.dimdec);
    b.imperial("$MEASUREMENT", hv.imperial);
    if (b.since(kit::Version::AC1015)) {
        b.num("$DIMLUNIT", hv.dim.dimlunit);
        b.real("$PSVPSCALE", hv.psvpscale);
        b.text("$HYPERLINKBASE", hv.hyperlinkbase);
        b.text("$STYLESHEET", hv.stylesheet);
        b.num("$CELWEIGHT", hv.celweight);
        b.num("$ENDCAPS", hv.endcaps);
        b.num("$JOINSTYLE", hv.joinstyle);
        b.flag("$LWDISPLAY", hv.lwdisplay);
        b.flag("$XEDIT", hv.xedit);
        b.flag("$EXTNAMES", hv.extnames);
        b.flag("$PSTYLEMODE", hv.pstylemode);
        b.flag("$OLESTARTUP", hv.olestartup);
        b.num("$INSUNITS", hv.insunits);
        b.num("$CEPSNTYPE", hv.cepsntype);
    }
    if (b.since(kit::Version::AC1018)) {
        b.num("$SORTENTS", hv.sortents);
        b.num("$INDEXCTL", hv.indexctl);
        b.num("$HIDETEXT", hv.hidetext);
        b.num("$XCLIPFRAME", hv.xclipframe);
        b.num("$DIMASSOC", hv.dimassoc);
        b.num("$HALOGAP", hv.halogap);
        b.num("$OBSCOLOR", hv.obscolor);
        b.num("$INTERSECTIONCOLOR", hv.intersectioncolor);
        b.num("$OBSLTYPE", hv.obsltype);
        b.num("$INTERSECTIONDISPLAY", hv.intersectiondisplay);
        b.text("$PROJECTNAME", hv.projectname);
    }
    if (b.since(kit::Version::AC1021)) {
        b.flag("$CAMERADISPLAY", hv.cameradisplay);
        b.real("$LENSLENGTH", hv.lenslength);
        b.real("$CAMERAHEIGHT", hv.cameraheight);
        b.real("$STEPSPERSEC", hv.stepspersec);
        b.real("$STEPSIZE", hv.stepsize);
        b.real("$3DDWFPREC", hv.dwfprec3d);
        b.real("$PSOLWIDTH", hv.psolwidth);
        b.real("$PSOLHEIGHT", hv.psolheight);
        b.real("$LOFTANG1", hv.loftang1);
        b.real("$LOFTANG2", hv.loftang2);
        b.real("$LOFTMAG1", hv.loftmag1);
        b.real("$LOFTMAG2", hv.loftmag2);
        b.num("$LOFTPARAM", hv.loftparam);
        b.num("$LOFTNORMALS", hv.loftnormals);
        b.real("$LATITUDE", hv.latitude);
        b.real("$LONGITUDE", hv.longitude);
        b.real("$NORTHDIRECTION", hv.northdirection);
        b.num("$TIMEZONE", hv.timezone);
        b.num("$LIGHTGLYPHDISPLAY", hv.lightglyphdisplay);
        b.num("$TILEMODELIGHTSYNCH", hv.tilemodelightsynch);
        b.num("$SOLIDHIST", hv.solidhist);
        b.num("$SHOWHIST", hv.showhist);
        b.num("$DWFFRAME", hv.dwfframe);
        b.num("$DGNFRAME", hv.dgnframe);
        b.flag("$REALWORLDSCALE", hv.realworldscale);
        b.num("$INTERFERECOLOR", hv.interferecolor);
        b.num("$CSHADOW", hv.cshadow);
        b.real("$SHADOWPLANELOCATION", hv.shadowplanelocation);
    }
}

}  // namespace

void header_to_model(const kit::HeaderVariables& h, HeaderVars& hv) {
    HeaderToModel b(h);
    header_variables(b, hv);
}

void header_to_database(const HeaderVars& hv, kit::Version v, kit::HeaderVariables& h) {
    HeaderToDatabase b(h, v);
    header_variables(b, hv);
}

}  // namespace kit::dwg
