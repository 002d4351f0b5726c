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
    // Keeps only a reference, so the database's variables must outlive the bridge; header_to_model
    // builds and uses it within one call.
    explicit HeaderToModel(const kit::HeaderVariables& h) : h_(h) {}
    // Both version tests answer true, so in this direction every guarded block of header_variables
    // runs, the before-AC1015 ones and the since-AC1015 ones alike.
    bool since(kit::Version) const { return true; }
    bool before(kit::Version) const { return true; }
    // Any non-zero short reads as true: 2 gives true, and only 0 gives false.
    void flag(const char* name, bool& v) { v = h_.get_int16(name) != 0; }
    void num(const char* name, std::int16_t& v) { v = h_.get_int16(name); }
    void real(const char* name, double& v) { v = h_.get_double(name); }
    void text(const char* name, std::string& v) { v = h_.get_string(name); }
    // The database's point is copied component by component into the model's point; plane does the
    // same with two components.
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
    // The inverse of flag: a stored 0 means imperial, so $MEASUREMENT 0 gives true and 1, or any
    // other non-zero value, gives false.
    void imperial(const char* name, bool& v) { v = h_.get_int16(name) == 0; }

private:
    // Read-only; nothing in this direction writes back to the database.
    const kit::HeaderVariables& h_;
};

// Model to database: the variables the file's version holds, where the database has them.
class HeaderToDatabase {
public:
    using Direction = ToDatabase;
    // The file's version is kept to answer since and before, so only the blocks that version holds
    // are written.
    HeaderToDatabase(kit::HeaderVariables& h, kit::Version v) : h_(h), v_(v) {}
    // Inclusive: for an AC1018 file since(AC1015) is true and since(AC1021) false.
    bool since(kit::Version v) const { return v_ >= v; }
    // Strict, so for any version X exactly one of since(X) and before(X) holds; an AC1014 file
    // takes the before-AC1015 blocks and skips the since-AC1015 ones.
    bool before(kit::Version v) const { return v_ < v; }
    // Stored as the short 1 or 0, which flag on the model side reads back as the same bool.
    void flag(const char* name, bool v) { set(name, static_cast<std::int16_t>(v ? 1 : 0)); }
    void num(const char* name, std::int16_t v) { set(name, v); }
    void real(const char* name, double v) { set(name, v); }
    void text(const char* name, const std::string& v) { set(name, v); }
    // Converted to the database's point type before set; plane does the same with two components.
    void point(const char* name, const Point3& v) { set(name, kit::Point3{v.x, v.y, v.z}); }
    void plane(const char* name, const Point2& v) { set(name, kit::Point2{v.x, v.y}); }
    // The file holds universal time; the local date is that of the same moment here.
    void date(const char* local, const char* universal, double v) {
        set(local, kit::local_julian_date(v));
        set(universal, v);
    }
    // Mirror of HeaderToModel::imperial: true is written as 0 and false as 1, so a stored 0 read
    // as imperial comes back as 0.
    void imperial(const char* name, bool v) { set(name, static_cast<std::int16_t>(v ? 0 : 1)); }

private:
    // Only names the database already knows are written; a name that find does not return is
    // skipped without error, so no variable is created here and the others keep their values.
    void set(const char* name, const kit::HeaderValue& value) {
        if (h_.find(name) != nullptr) h_.set(name, value);
    }
    // The database being filled; it must outlive the bridge.
    kit::HeaderVariables& h_;
    // The version of the file the model came from, the only input to since and before.
    kit::Version v_;
};

// The dimension variables the header holds, as a dimension style does.
template <class B>
void dim_variables(B& b, ModelSide<typename B::Direction, DimVars>& d) {
    // The type of d follows B::Direction, so this one list both fills the model's dimension fields
    // and writes them back; each line pairs a header name with its field, and the bridge method
    // chosen gives the value's kind.
    b.real("$DIMSCALE", d.dimscale);
    b.real("$DIMASZ", d.dimasz);
    b.real("$DIMEXO", d.dimexo);
    b.real("$DIMDLI", d.dimdli);
    b.real("$DIMRND", d.dimrnd);
    b.real("$DIMDLE", d.dimdle);
    b.real("$DIMEXE", d.dimexe);
    b.real("$DIMTP", d.dimtp);
    b.real("$DIMTM", d.dimtm);
    b.real("$DIMTXT", d.dimtxt);
    b.real("$DIMCEN", d.dimcen);
    b.real("$DIMTSZ", d.dimtsz);
    b.flag("$DIMTOL", d.dimtol);
    b.flag("$DIMLIM", d.dimlim);
    b.flag("$DIMTIH", d.dimtih);
    b.flag("$DIMTOH", d.dimtoh);
    b.flag("$DIMSE1", d.dimse1);
    b.flag("$DIMSE2", d.dimse2);
    b.num("$DIMTAD", d.dimtad);
    b.num("$DIMZIN", d.dimzin);
    b.text("$DIMPOST", d.dimpost);
    b.text("$DIMAPOST", d.dimapost);
    b.flag("$DIMALT", d.dimalt);
    b.num("$DIMALTD", d.dimaltd);
    b.real("$DIMALTF", d.dimaltf);
    b.real("$DIMLFAC", d.dimlfac);
    b.flag("$DIMTOFL", d.dimtofl);
    b.real("$DIMTVP", d.dimtvp);
    b.flag("$DIMTIX", d.dimtix);
    b.flag("$DIMSOXD", d.dimsoxd);
    b.flag("$DIMSAH", d.dimsah);
    b.num("$DIMCLRD", d.dimclrd);
    b.num("$DIMCLRE", d.dimclre);
    b.num("$DIMCLRT", d.dimclrt);
    b.real("$DIMTFAC", d.dimtfac);
    b.real("$DIMGAP", d.dimgap);
    b.num("$DIMJUST", d.dimjust);
    b.flag("$DIMSD1", d.dimsd1);
    b.flag("$DIMSD2", d.dimsd2);
    b.num("$DIMTOLJ", d.dimtolj);
    b.num("$DIMTZIN", d.dimtzin);
    b.num("$DIMALTZ", d.dimaltz);
    b.num("$DIMALTTZ", d.dimalttz);
    b.flag("$DIMUPT", d.dimupt);
    b.num("$DIMDEC", d.dimdec);
    b.num("$DIMTDEC", d.dimtdec);
    b.num("$DIMALTU", d.dimaltu);
    b.num("$DIMALTTD", d.dimalttd);
    b.num("$DIMAUNIT", d.dimaunit);
    // In the database direction this block and the since-AC1015 block below exclude each other; in
    // the model direction both run.
    if (b.before(kit::Version::AC1015)) {
        // R14 names the arrow blocks; later versions point at their block records.
        b.text("$DIMBLK", d.dimblk);
        b.text("$DIMBLK1", d.dimblk1);
        b.text("$DIMBLK2", d.dimblk2);
        b.num("$DIMFIT", d.dimfit);
        b.num("$DIMUNIT", d.dimunit);
    }
    // Dimension variables of R2000 and later, written to the database only for files of that
    // version or newer.
    if (b.since(kit::Version::AC1015)) {
        b.num("$DIMADEC", d.dimadec);
        b.real("$DIMALTRND", d.dimaltrnd);
        b.num("$DIMAZIN", d.dimazin);
        b.num("$DIMDSEP", d.dimdsep);
        b.num("$DIMATFIT", d.dimatfit);
        b.num("$DIMFRAC", d.dimfrac);
        b.num("$DIMLUNIT", d.dimlunit);
        b.num("$DIMLWD", d.dimlwd);
        b.num("$DIMLWE", d.dimlwe);
        b.num("$DIMTMOVE", d.dimtmove);
    }
    // Dimension variables of R2007 and later.
    if (b.since(kit::Version::AC1021)) {
        b.real("$DIMFXL", d.dimfxl);
        b.flag("$DIMFXLON", d.dimfxlon);
        b.real("$DIMJOGANG", d.dimjogang);
        b.num("$DIMTFILL", d.dimtfill);
        b.num("$DIMTFILLCLR", d.dimtfillclr);
        b.num("$DIMARCSYM", d.dimarcsym);
    }
    // One flag, for files of AC1024 and later.
    if (b.since(kit::Version::AC1024)) b.flag("$DIMTXTDIRECTION", d.dimtxtdirection);
}

// The variables the header holds once for model space and once for paper space, whose names
// differ by the prefix ("$" or "$P").
template <class B>
void space_variables(B& b, const char* prefix, ModelSide<typename B::Direction, SpaceVars>& s) {
    // Builds the full name, so "$P" and "EXTMIN" give "$PEXTMIN". The temporary string lives until
    // the end of each statement, so the pointer from c_str is good only for that one bridge call.
    auto name = [prefix](const char* rest) { return std::string(prefix) + rest; };
    b.point(name("INSBASE").c_str(), s.insbase);
    b.point(name("EXTMIN").c_str(), s.extmin);
    b.point(name("EXTMAX").c_str(), s.extmax);
    b.plane(name("LIMMIN").c_str(), s.limmin);
    b.plane(name("LIMMAX").c_str(), s.limmax);
    b.real(name("ELEVATION").c_str(), s.elevation);
    b.point(name("UCSORG").c_str(), s.ucsorg);
    b.point(name("UCSXDIR").c_str(), s.ucsxdir);
    b.point(name("UCSYDIR").c_str(), s.ucsydir);
    // The UCS orthographic variables, written to the database only from R2000.
    if (b.since(kit::Version::AC1015)) {
        b.num(name("UCSORTHOVIEW").c_str(), s.ucsorthoview);
        b.point(name("UCSORGTOP").c_str(), s.ucsorg_top);
        b.point(name("UCSORGBOTTOM").c_str(), s.ucsorg_bottom);
        b.point(name("UCSORGLEFT").c_str(), s.ucsorg_left);
        b.point(name("UCSORGRIGHT").c_str(), s.ucsorg_right);
        b.point(name("UCSORGFRONT").c_str(), s.ucsorg_front);
        b.point(name("UCSORGBACK").c_str(), s.ucsorg_back);
    }
}

// Each variable the database keeps, with the field of the model's header that holds it and the
// first version whose files hold it.
template <class B>
void header_variables(B& b, ModelSide<typename B::Direction, HeaderVars>& hv) {
    // The same call list drives both bridges, so one line here reads a variable into the model and
    // writes it back; the method used must have an overload for the field's type in both bridges.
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
    b.flag("$DIMASO", hv.dimaso);
    b.flag("$DIMSHO", hv.dimsho);
    // Variables only R14 files hold: they reach the database only for files before AC1015, so an
    // R2000 file leaves the database's own values of these in place.
    if (b.before(kit::Version::AC1015)) {
        b.flag("$ATTREQ", hv.attreq);
        b.flag("$ATTDIA", hv.attdia);
        b.flag("$DELOBJ", hv.delobj);
        b.num("$DRAGMODE", hv.dragmode);
        b.num("$OSMODE", hv.osmode);
        b.num("$COORDS", hv.coords);
        b.num("$PICKSTYLE", hv.pickstyle);
    }
    b.num("$PROXYGRAPHICS", hv.proxygraphics);
    b.num("$TREEDEPTH", hv.treedepth);
    b.num("$LUNITS", hv.lunits);
    b.num("$LUPREC", hv.luprec);
    b.num("$AUNITS", hv.aunits);
    b.num("$AUPREC", hv.auprec);
    b.num("$ATTMODE", hv.attmode);
    b.num("$PDMODE", hv.pdmode);
    b.num("$USERI1", hv.useri1);
    b.num("$USERI2", hv.useri2);
    b.num("$USERI3", hv.useri3);
    b.num("$USERI4", hv.useri4);
    b.num("$USERI5", hv.useri5);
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
    b.real("$USERR2", hv.userr2);
    b.real("$USERR3", hv.userr3);
    b.real("$USERR4", hv.userr4);
    b.real("$USERR5", hv.userr5);
    b.real("$CHAMFERA", hv.chamfera);
    b.real("$CHAMFERB", hv.chamferb);
    b.real("$CHAMFERC", hv.chamferc);
    b.real("$CHAMFERD", hv.chamferd);
    b.real("$CMLSCALE", hv.cmlscale);
    b.real("$CELTSCALE", hv.celtscale);
    b.text("$MENU", hv.menu);
    // Each date names its local and its universal variable: the model takes the universal one, and
    // the database gets both from it.
    b.date("$TDCREATE", "$TDUCREATE", hv.tdcreate);
    b.date("$TDUPDATE", "$TDUUPDATE", hv.tdupdate);
    // The two GUIDs, from R2000.
    if (b.since(kit::Version::AC1015)) {
        b.text("$FINGERPRINTGUID", hv.fingerprintguid);
        b.text("$VERSIONGUID", hv.versionguid);
    }
    b.real("$TDINDWG", hv.tdindwg);
    b.real("$TDUSRTIMER", hv.tdusrtimer);
    // Model space uses the plain "$" names, such as "$INSBASE"; the next call uses "$P", such as
    // "$PINSBASE", for paper space.
    space_variables(b, "$", hv.model);
    space_variables(b, "$P", hv.paper);
    // The dimension variables go to the model's nested dim fields, with the same version gates
    // applied inside.
    dim_variables(b, hv.dim);
    // $MEASUREMENT goes through imperial, whose sense is the inverse of flag.
    b.imperial("$MEASUREMENT", hv.imperial);
    // Variables of R2000 and later files.
    if (b.since(kit::Version::AC1015)) {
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
    // Variables of R2004 and later files.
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
    // Variables of R2007 and later files.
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

// No version is given, so the model-side bridge reads every variable, whatever file the model will
// be written to.
void header_to_model(const kit::HeaderVariables& h, HeaderVars& hv) {
    HeaderToModel b(h);
    header_variables(b, hv);
}

// v reaches since and before through the bridge, so this call decides which guarded blocks of
// header_variables run.
void header_to_database(const HeaderVars& hv, kit::Version v, kit::HeaderVariables& h) {
    HeaderToDatabase b(h, v);
    header_variables(b, hv);
}

}  // namespace kit::dwg
