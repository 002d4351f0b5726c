/*
 * Reads the drawing's header variables and dimension variables from bit streams into HeaderVars
 * and DimVars. read_header_vars walks the fields in one fixed order, and version flags decide
 * which fields exist. From R2000 on, data comes from `d` and object references come from the
 * separate handle stream `hs`. R14 keeps references in the data stream. Every field, even one that
 * is dropped, must still be read, because each read moves its reader forward; reading one field
 * too few or in the wrong order misplaces every field after it. read_dim_vars is called partway
 * through and picks the R14 or R2000 layout.
 */
#include "kit/dwg/read_header.h"

#include <cstddef>
#include <iterator>

namespace kit::dwg {

// Codes 0 to 23 index the table of 24 entries, so code 7 gives 25. Codes 29 and 30 give -1 and -2,
// and every other code gives -3. Header flag words pass only five bits here, so the result is
// always one of these values.
std::int16_t lineweight_from_code(unsigned code) {
    static constexpr std::int16_t kStandard[] = {0,  5,  9,  13, 15, 18, 20,  25,  30,  35,  40,  50,
                                                 53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
    if (code < std::size(kStandard)) return kStandard[code];
    if (code == 29) return -1;
    if (code == 30) return -2;
    return -3;
}

namespace {

// Keeps the 16 bits and reads them as signed, so 0xFFFF becomes -1.
std::int16_t s16(std::uint16_t v) { return static_cast<std::int16_t>(v); }

// Reads one handle reference from the given reader and keeps only its value.
Handle handle_value(BitReader& d) { return d.h().value; }

// Follows the R14 order, where several settings that R2000 stores as bitshorts are single raw
// bytes (rc). The text style reference sits between the last short and the first real, so it is
// read in the middle of the data.
void read_r14_dims(BitReader& d, DimVars& v, Handle* text_style) {
    // R14 keeps a single stream: the references stand among the data.
    v.dimtol = d.b();
    v.dimlim = d.b();
    v.dimtih = d.b();
    v.dimtoh = d.b();
    v.dimse1 = d.b();
    v.dimse2 = d.b();
    v.dimalt = d.b();
    v.dimtofl = d.b();
    v.dimsah = d.b();
    v.dimtix = d.b();
    v.dimsoxd = d.b();
    v.dimaltd = d.rc();
    v.dimzin = d.rc();
    v.dimsd1 = d.b();
    v.dimsd2 = d.b();
    v.dimtolj = d.rc();
    v.dimjust = d.rc();
    v.dimfit = d.rc();
    v.dimupt = d.b();
    v.dimtzin = d.rc();
    v.dimaltz = d.rc();
    v.dimalttz = d.rc();
    v.dimtad = d.rc();
    v.dimunit = s16(d.bs());
    v.dimaunit = s16(d.bs());
    v.dimdec = s16(d.bs());
    v.dimtdec = s16(d.bs());
    v.dimaltu = s16(d.bs());
    v.dimalttd = s16(d.bs());
    if (text_style) *text_style = handle_value(d);
    v.dimscale = d.bd();
    v.dimasz = d.bd();
    v.dimexo = d.bd();
    v.dimdli = d.bd();
    v.dimexe = d.bd();
    v.dimrnd = d.bd();
    v.dimdle = d.bd();
    v.dimtp = d.bd();
    v.dimtm = d.bd();
    v.dimtxt = d.bd();
    v.dimcen = d.bd();
    v.dimtsz = d.bd();
    v.dimaltf = d.bd();
    v.dimlfac = d.bd();
    v.dimtvp = d.bd();
    v.dimtfac = d.bd();
    v.dimgap = d.bd();
    v.dimpost = d.tv();
    v.dimapost = d.tv();
    v.dimblk = d.tv();
    v.dimblk1 = d.tv();
    v.dimblk2 = d.tv();
    v.dimclrd = d.cmc().index;
    v.dimclre = d.cmc().index;
    v.dimclrt = d.cmc().index;
}

// The R2007 and R2010 fields are inserted in the middle of the R2000 order, not appended at the
// end. The version flags are worked out once and then checked at each insertion point.
void read_r2000_dims(BitReader& d, BitReader& hs, DimVars& v, Handle* text_style) {
    const bool r2007 = d.version() >= DwgVersion::R2007;
    const bool r2010 = d.version() >= DwgVersion::R2010;
    v.dimpost = d.t();
    v.dimapost = d.t();
    v.dimscale = d.bd();
    v.dimasz = d.bd();
    v.dimexo = d.bd();
    v.dimdli = d.bd();
    v.dimexe = d.bd();
    v.dimrnd = d.bd();
    v.dimdle = d.bd();
    v.dimtp = d.bd();
    v.dimtm = d.bd();
    if (r2007) {
        v.dimfxl = d.bd();
        v.dimjogang = d.bd();
        v.dimtfill = s16(d.bs());
        v.dimtfillclr = d.cmc().index;
    }
    v.dimtol = d.b();
    v.dimlim = d.b();
    v.dimtih = d.b();
    v.dimtoh = d.b();
    v.dimse1 = d.b();
    v.dimse2 = d.b();
    v.dimtad = s16(d.bs());
    v.dimzin = s16(d.bs());
    v.dimazin = s16(d.bs());
    if (r2007) v.dimarcsym = s16(d.bs());
    v.dimtxt = d.bd();
    v.dimcen = d.bd();
    v.dimtsz = d.bd();
    v.dimaltf = d.bd();
    v.dimlfac = d.bd();
    v.dimtvp = d.bd();
    v.dimtfac = d.bd();
    v.dimgap = d.bd();
    v.dimaltrnd = d.bd();
    v.dimalt = d.b();
    v.dimaltd = s16(d.bs());
    v.dimtofl = d.b();
    v.dimsah = d.b();
    v.dimtix = d.b();
    v.dimsoxd = d.b();
    v.dimclrd = d.cmc().index;
    v.dimclre = d.cmc().index;
    v.dimclrt = d.cmc().index;
    v.dimadec = s16(d.bs());
    v.dimdec = s16(d.bs());
    v.dimtdec = s16(d.bs());
    v.dimaltu = s16(d.bs());
    v.dimalttd = s16(d.bs());
    v.dimaunit = s16(d.bs());
    v.dimfrac = s16(d.bs());
    v.dimlunit = s16(d.bs());
    v.dimdsep = s16(d.bs());
    v.dimtmove = s16(d.bs());
    v.dimjust = s16(d.bs());
    v.dimsd1 = d.b();
    v.dimsd2 = d.b();
    v.dimtolj = s16(d.bs());
    v.dimtzin = s16(d.bs());
    v.dimaltz = s16(d.bs());
    v.dimalttz = s16(d.bs());
    v.dimupt = d.b();
    v.dimatfit = s16(d.bs());
    if (r2007) v.dimfxlon = d.b();
    if (r2010) {
        v.dimtxtdirection = d.b();
        v.dimaltmzf = d.bd();
        v.dimaltmzs = d.t();
        v.dimmzf = d.bd();
        v.dimmzs = d.t();
    }
    // The four or seven references after the text style are read and dropped. This moves `hs` past
    // them, so the table control references that read_header_vars reads next from `hs` land on the
    // right values.
    if (text_style) {
        *text_style = handle_value(hs);  // DIMTXSTY
        for (int i = 0; i < 4; ++i) (void)hs.h();  // DIMLDRBLK, DIMBLK, DIMBLK1, DIMBLK2
        if (r2007)
            for (int i = 0; i < 3; ++i) (void)hs.h();  // DIMLTYPE, DIMLTEX1, DIMLTEX2
    }
    // These come from `d`, so they follow DIMATFIT (and the R2007/R2010 fields) in the data
    // stream, whatever the handle reads before them do.
    v.dimlwd = s16(d.bs());
    v.dimlwe = s16(d.bs());
}

// Two bitlongs give whole days and then milliseconds, and the result is fractional days. For
// example, 2451545 and 43200000 give 2451545.5.
double read_days(BitReader& d) {
    const double days = d.bl();
    const double ms = d.bl();
    return days + ms / 86400000.0;
}

// Reads three bit doubles into x, y and z, in that order.
void read_point(BitReader& d, Point3& p) { d.bd3(p.x, p.y, p.z); }

}  // namespace

// Chooses the layout by version: R2000 and later split data and references into two streams, and
// earlier files use only `d`.
void read_dim_vars(BitReader& d, BitReader& handles, DimVars& vars, Handle* text_style) {
    if (d.version() >= DwgVersion::R2000)
        read_r2000_dims(d, handles, vars, text_style);
    else
        read_r14_dims(d, vars, text_style);
}

// S, H and C wrap the common reads. H alone reads from `hs`, so every reference goes to the handle
// stream, while the handle seed is read directly from `d`.
void read_header_vars(BitReader& d, BitReader& hs, HeaderVars& hv, Handle& handseed) {
    const bool r14 = d.version() < DwgVersion::R2000;
    const bool r2000 = !r14;
    const bool r2004 = d.version() >= DwgVersion::R2004;
    const bool r2007 = d.version() >= DwgVersion::R2007;
    const bool r2013 = d.version() >= DwgVersion::R2013;
    auto S = [&] { return s16(d.bs()); };
    auto H = [&] { return handle_value(hs); };
    // A byte-sized variable, kept as a short.
    auto C = [&] { return static_cast<std::int16_t>(d.rc()); };

    // The values in this block are read only to move past them and are then discarded.
    if (r2013) (void)d.bll();  // REQUIREDVERSIONS
    for (int i = 0; i < 4; ++i) (void)d.bd();  // unknown reals
    for (int i = 0; i < 4; ++i) (void)d.t();   // unknown texts
    (void)d.bl();
    (void)d.bl();
    if (r14) (void)d.bs();
    // Before R2004 a reference comes first here. It is read and dropped, so the fields after it
    // line up.
    if (!r2004) (void)H();  // current viewport entity header
    (void)d.b();              // DIMASO
    (void)d.b();              // DIMSHO
    if (r14) (void)d.b();     // DIMSAV
    hv.plinegen = d.b();
    hv.orthomode = d.b();
    hv.regenmode = d.b();
    hv.fillmode = d.b();
    hv.qtextmode = d.b();
    hv.psltscale = d.b();
    hv.limcheck = d.b();
    if (r14) (void)d.b();     // BLIPMODE
    if (r2004) (void)d.b();   // undocumented
    hv.usrtimer = d.b();
    hv.skpoly = d.b();
    hv.angdir = d.b();
    hv.splframe = d.b();
    if (r14) {
        (void)d.b();  // ATTREQ
        (void)d.b();  // ATTDIA
    }
    hv.mirrtext = d.b();
    hv.worldview = d.b();
    if (r14) (void)d.b();  // WIREFRAME
    hv.tilemode = d.b();
    hv.plimcheck = d.b();
    hv.visretain = d.b();
    if (r14) (void)d.b();  // DELOBJ
    hv.dispsilh = d.b();
    (void)d.b();           // PELLIPSE
    hv.proxygraphics = S();
    if (r14) (void)d.bs();  // DRAGMODE
    hv.treedepth = S();
    hv.lunits = S();
    hv.luprec = S();
    hv.aunits = S();
    hv.auprec = S();
    if (r14) (void)d.bs();  // OSMODE
    hv.attmode = S();
    if (r14) (void)d.bs();  // COORDS
    hv.pdmode = S();
    if (r14) (void)d.bs();  // PICKSTYLE
    if (r2004) {
        for (int i = 0; i < 3; ++i) (void)d.bl();
    }
    hv.useri1 = S();
    for (int i = 2; i <= 5; ++i) (void)d.bs();
    hv.splinesegs = S();
    hv.surfu = S();
    hv.surfv = S();
    hv.surftype = S();
    hv.surftab1 = S();
    hv.surftab2 = S();
    hv.splinetype = S();
    hv.shadedge = S();
    hv.shadedif = S();
    hv.unitmode = S();
    hv.maxactvp = S();
    (void)d.bs();  // ISOLINES
    hv.cmljust = S();
    (void)d.bs();  // TEXTQLTY
    hv.ltscale = d.bd();
    hv.textsize = d.bd();
    hv.tracewid = d.bd();
    hv.sketchinc = d.bd();
    hv.filletrad = d.bd();
    hv.thickness = d.bd();
    hv.angbase = d.bd();
    hv.pdsize = d.bd();
    hv.plinewid = d.bd();
    hv.userr1 = d.bd();
    for (int i = 2; i <= 5; ++i) (void)d.bd();
    hv.chamfera = d.bd();
    hv.chamferb = d.bd();
    (void)d.bd();  // CHAMFERC
    (void)d.bd();  // CHAMFERD
    (void)d.bd();  // FACETRES
    hv.cmlscale = d.bd();
    hv.celtscale = d.bd();
    hv.menu = d.t();
    hv.tdcreate = read_days(d);
    hv.tdupdate = read_days(d);
    if (r2004) {
        for (int i = 0; i < 3; ++i) (void)d.bl();
    }
    hv.tdindwg = read_days(d);
    hv.tdusrtimer = read_days(d);
    hv.cecolor = d.cmc().index;
    // The handle seed is taken from the data stream even for versions whose other references come
    // from `hs`.
    handseed = d.h().value;  // in the data, whichever stream the other references use
    hv.clayer = H();
    hv.textstyle = H();
    hv.celtype = H();
    if (r2007) (void)H();  // CMATERIAL
    hv.dimstyle = H();
    hv.cmlstyle = H();
    if (r2000) hv.psvpscale = d.bd();
    // Paper space is read first and model space second, with the same layout for both, so the
    // order of this list must match the file.
    for (SpaceVars* space : {&hv.paper, &hv.model}) {
        read_point(d, space->insbase);
        read_point(d, space->extmin);
        read_point(d, space->extmax);
        d.rd2(space->limmin.x, space->limmin.y);
        d.rd2(space->limmax.x, space->limmax.y);
        space->elevation = d.bd();
        read_point(d, space->ucsorg);
        read_point(d, space->ucsxdir);
        read_point(d, space->ucsydir);
        (void)H();  // UCSNAME
        if (r2000) {
            (void)H();     // UCSORTHOREF
            (void)d.bs();  // UCSORTHOVIEW
            (void)H();     // UCSBASE
            Point3 ignored;
            // From R2000 on, six more points follow each space's UCS. They are read and discarded.
            for (int i = 0; i < 6; ++i) read_point(d, ignored);
        }
    }
    // The dimension text style reference is read into this local and not kept. Passing a non-null
    // pointer makes read_r2000_dims also walk the block and linetype references in `hs`.
    Handle dim_text_style = 0;
    read_dim_vars(d, hs, hv.dim, &dim_text_style);
    hv.block_control = H();
    hv.layer_control = H();
    hv.style_control = H();
    hv.ltype_control = H();
    hv.view_control = H();
    hv.ucs_control = H();
    hv.vport_control = H();
    hv.appid_control = H();
    hv.dimstyle_control = H();
    // From R2004 on, no such reference is read, and vx_control keeps whatever value it had.
    if (!r2004) hv.vx_control = H();  // the viewport entity header table, until R2000
    hv.dict_group = H();
    hv.dict_mlinestyle = H();
    hv.dict_named = H();
    if (r2000) {
        (void)d.bs();  // TSTACKALIGN
        (void)d.bs();  // TSTACKSIZE
        hv.hyperlinkbase = d.t();
        hv.stylesheet = d.t();
        hv.dict_layout = H();
        hv.dict_plotsettings = H();
        hv.dict_plotstyles = H();
        if (r2004) {
            (void)H();  // materials dictionary
            (void)H();  // colour books dictionary
        }
        if (r2007) (void)H();  // visual styles dictionary
        if (r2013) (void)H();  // a further dictionary
        // One bitlong packs several settings. For example, 0x0207 gives lineweight code 7 (25),
        // endcaps 0, joinstyle 0, and bit 0x200 set, so lwdisplay is false.
        const std::uint32_t flags = d.bl();
        hv.celweight = lineweight_from_code(flags & 0x1F);
        hv.endcaps = static_cast<std::int16_t>((flags >> 5) & 3);
        hv.joinstyle = static_cast<std::int16_t>((flags >> 7) & 3);
        // lwdisplay and xedit are true when their bits are clear, while the bits that follow are
        // true when set.
        hv.lwdisplay = (flags & 0x0200) == 0;
        hv.xedit = (flags & 0x0400) == 0;
        hv.extnames = (flags & 0x0800) != 0;
        hv.pstylemode = (flags & 0x2000) != 0;
        hv.olestartup = (flags & 0x4000) != 0;
        hv.insunits = S();
        hv.cepsntype = S();
        // The current plot style reference is present only when the type is 3. For any other type
        // no reference is read and cpsnid is left unchanged.
        if (hv.cepsntype == 3) hv.cpsnid = H();  // CPSNID
        (void)d.t();  // FINGERPRINTGUID
        (void)d.t();  // VERSIONGUID
    }
    if (r2004) {
        hv.sortents = d.rc();
        hv.indexctl = d.rc();
        hv.hidetext = d.rc();
        hv.xclipframe = d.rc();
        hv.dimassoc = d.rc();
        hv.halogap = d.rc();
        hv.obscolor = S();
        hv.intersectioncolor = S();
        hv.obsltype = d.rc();
        hv.intersectiondisplay = d.rc();
        hv.projectname = d.t();
    }
    hv.paper_space = H();
    hv.model_space = H();
    hv.ltype_bylayer = H();
    hv.ltype_byblock = H();
    hv.ltype_continuous = H();
    // Before R2007 the section ends with four shorts. Returning here skips all the camera, lofting
    // and lighting fields below.
    if (!r2007) {
        for (int i = 0; i < 4; ++i) (void)d.bs();  // unknown shorts
        return;
    }
    hv.cameradisplay = d.b();
    (void)d.bl();
    (void)d.bl();
    (void)d.bd();
    hv.stepspersec = d.bd();
    hv.stepsize = d.bd();
    hv.dwfprec3d = d.bd();
    hv.lenslength = d.bd();
    hv.cameraheight = d.bd();
    hv.solidhist = C();
    hv.showhist = C();
    hv.psolwidth = d.bd();
    hv.psolheight = d.bd();
    hv.loftang1 = d.bd();
    hv.loftang2 = d.bd();
    hv.loftmag1 = d.bd();
    hv.loftmag2 = d.bd();
    hv.loftparam = S();
    hv.loftnormals = C();
    hv.latitude = d.bd();
    hv.longitude = d.bd();
    hv.northdirection = d.bd();
    // The bitlong is read as signed 32 bits and then narrowed to 16 bits, so a value such as
    // 0xFFFFFFFB becomes -5.
    hv.timezone = static_cast<std::int16_t>(static_cast<std::int32_t>(d.bl()));
    hv.lightglyphdisplay = C();
    hv.tilemodelightsynch = C();
    hv.dwfframe = C();
    hv.dgnframe = C();
    hv.realworldscale = d.b();
    // Only the colour index of the interference colour is kept. The three visual style references
    // after it are read from `hs` and dropped.
    hv.interferecolor = d.cmc().index;
    (void)H();  // INTERFEREOBJVS
    (void)H();  // INTERFEREVPVS
    (void)H();  // DRAGVS
    hv.cshadow = C();
    hv.shadowplanelocation = d.bd();
}

}  // namespace kit::dwg
