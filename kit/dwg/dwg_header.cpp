// The header variables section: every variable of the version in the order the format stores
// them, with the values of a new drawing where the kit keeps none.
#include "kit/dwg/dwg_header.h"

#include <cmath>

namespace kit::dwg {

namespace {
constexpr unsigned kHardOwner = 3, kHardPointer = 5;
}

void write_header_vars(BitWriter& d, const HeaderVars& hv, Handle handseed) {
    const bool r2000 = d.version() >= DwgVersion::R2000;
    const bool r14 = !r2000;
    const bool metric = !hv.imperial;
    auto H = [&](unsigned code, Handle h) { d.write_h(code, h); };

    d.write_bd(412148564080.0);
    d.write_bd(1.0);
    d.write_bd(1.0);
    d.write_bd(1.0);
    d.write_tv("");
    d.write_tv("");
    d.write_tv("");
    d.write_tv("");
    d.write_bl(24);
    d.write_bl(0);
    if (r14) d.write_bs(0);
    H(kHardPointer, 0);  // current viewport entity header
    d.write_b(true);     // DIMASO
    d.write_b(true);     // DIMSHO
    if (r14) d.write_b(false);  // DIMSAV
    d.write_b(false);    // PLINEGEN
    d.write_b(false);    // ORTHOMODE
    d.write_b(true);     // REGENMODE
    d.write_b(true);     // FILLMODE
    d.write_b(false);    // QTEXTMODE
    d.write_b(true);     // PSLTSCALE
    d.write_b(false);    // LIMCHECK
    if (r14) d.write_b(false);  // BLIPMODE
    d.write_b(true);     // USRTIMER
    d.write_b(false);    // SKPOLY
    d.write_b(false);    // ANGDIR
    d.write_b(true);     // SPLFRAME
    if (r14) {
        d.write_b(true);   // ATTREQ
        d.write_b(false);  // ATTDIA
    }
    d.write_b(false);    // MIRRTEXT
    d.write_b(true);     // WORLDVIEW
    if (r14) d.write_b(false);  // WIREFRAME
    d.write_b(hv.tilemode);     // TILEMODE
    d.write_b(false);    // PLIMCHECK
    d.write_b(true);     // VISRETAIN
    if (r14) d.write_b(true);   // DELOBJ
    d.write_b(false);    // DISPSILH
    d.write_b(false);    // PELLIPSE
    d.write_bs(1);       // PROXYGRAPHICS
    if (r14) d.write_bs(2);     // DRAGMODE
    d.write_bs(3020);    // TREEDEPTH
    d.write_bs(2);       // LUNITS
    d.write_bs(4);       // LUPREC
    d.write_bs(0);       // AUNITS
    d.write_bs(0);       // AUPREC
    if (r14) d.write_bs(37);    // OSMODE
    d.write_bs(1);       // ATTMODE
    if (r14) d.write_bs(1);     // COORDS
    d.write_bs(0);       // PDMODE
    if (r14) d.write_bs(1);     // PICKSTYLE
    for (int i = 0; i < 5; ++i) d.write_bs(0);  // USERI1-5
    d.write_bs(8);       // SPLINESEGS
    d.write_bs(6);       // SURFU
    d.write_bs(6);       // SURFV
    d.write_bs(6);       // SURFTYPE
    d.write_bs(6);       // SURFTAB1
    d.write_bs(6);       // SURFTAB2
    d.write_bs(6);       // SPLINETYPE
    d.write_bs(3);       // SHADEDGE
    d.write_bs(70);      // SHADEDIF
    d.write_bs(0);       // UNITMODE
    d.write_bs(64);      // MAXACTVP
    d.write_bs(4);       // ISOLINES
    d.write_bs(0);       // CMLJUST
    d.write_bs(50);      // TEXTQLTY
    d.write_bd(1.0);     // LTSCALE
    d.write_bd(metric ? 2.5 : 0.2);   // TEXTSIZE
    d.write_bd(metric ? 1.0 : 0.05);  // TRACEWID
    d.write_bd(metric ? 1.0 : 0.1);   // SKETCHINC
    d.write_bd(metric ? 10.0 : 0.5);  // FILLETRAD
    d.write_bd(0);       // THICKNESS
    d.write_bd(0);       // ANGBASE
    d.write_bd(0);       // PDSIZE
    d.write_bd(0);       // PLINEWID
    for (int i = 0; i < 5; ++i) d.write_bd(0);  // USERR1-5
    d.write_bd(metric ? 10.0 : 0.5);  // CHAMFERA
    d.write_bd(metric ? 10.0 : 0.5);  // CHAMFERB
    d.write_bd(metric ? 20.0 : 1.0);  // CHAMFERC
    d.write_bd(0);       // CHAMFERD
    d.write_bd(0.5);     // FACETRES
    d.write_bd(metric ? 20.0 : 1.0);  // CMLSCALE
    d.write_bd(1.0);     // CELTSCALE
    d.write_tv(".");     // MENUNAME
    auto julian = [&](double day) {
        const double whole = std::floor(day);
        d.write_bl(static_cast<std::uint32_t>(whole));
        d.write_bl(static_cast<std::uint32_t>(std::lround((day - whole) * 86400000.0)));
    };
    julian(hv.julian_create);  // TDCREATE
    julian(hv.julian_update);  // TDUPDATE
    d.write_bl(0);       // TDINDWG days
    d.write_bl(0);       // TDINDWG milliseconds
    d.write_bl(0);       // TDUSRTIMER days
    d.write_bl(0);       // TDUSRTIMER milliseconds
    d.write_cmc(256);    // CECOLOR by layer
    H(0, handseed);      // HANDSEED
    H(kHardPointer, hv.clayer);
    H(kHardPointer, hv.textstyle);
    H(kHardPointer, hv.celtype);
    H(kHardPointer, hv.dimstyle);
    H(kHardPointer, hv.cmlstyle);
    if (r2000) d.write_bd(0);  // PSVPSCALE
    auto space = [&](const Point3& extmin, const Point3& extmax, const Point2& limmin, const Point2& limmax) {
        d.write_3bd(0, 0, 0);  // INSBASE
        d.write_3bd(extmin.x, extmin.y, extmin.z);
        d.write_3bd(extmax.x, extmax.y, extmax.z);
        d.write_2rd(limmin.x, limmin.y);
        d.write_2rd(limmax.x, limmax.y);
        d.write_bd(0);          // ELEVATION
        d.write_3bd(0, 0, 0);   // UCSORG
        d.write_3bd(1, 0, 0);   // UCSXDIR
        d.write_3bd(0, 1, 0);   // UCSYDIR
        H(kHardPointer, 0);     // UCSNAME
        if (r2000) {
            H(kHardPointer, 0);  // UCSORTHOREF
            d.write_bs(0);       // UCSORTHOVIEW
            H(kHardPointer, 0);  // UCSBASE
            for (int i = 0; i < 6; ++i) d.write_3bd(0, 0, 0);  // UCSORG top, bottom, left, right, front, back
        }
    };
    space(hv.pextmin, hv.pextmax, hv.plimmin, hv.plimmax);  // paper space
    space(hv.extmin, hv.extmax, hv.limmin, hv.limmax);      // model space
    if (r2000) {
        d.write_tv("");  // DIMPOST
        d.write_tv("");  // DIMAPOST
    } else {
        d.write_b(false);  // DIMTOL
        d.write_b(false);  // DIMLIM
        d.write_b(true);   // DIMTIH
        d.write_b(true);   // DIMTOH
        d.write_b(false);  // DIMSE1
        d.write_b(false);  // DIMSE2
        d.write_b(false);  // DIMALT
        d.write_b(false);  // DIMTOFL
        d.write_b(false);  // DIMSAH
        d.write_b(false);  // DIMTIX
        d.write_b(false);  // DIMSOXD
        d.write_rc(2);     // DIMALTD
        d.write_rc(0);     // DIMZIN
        d.write_b(false);  // DIMSD1
        d.write_b(false);  // DIMSD2
        d.write_rc(1);     // DIMTOLJ
        d.write_rc(0);     // DIMJUST
        d.write_rc(3);     // DIMFIT
        d.write_b(false);  // DIMUPT
        d.write_rc(0);     // DIMTZIN
        d.write_rc(0);     // DIMALTZ
        d.write_rc(0);     // DIMALTTZ
        d.write_rc(0);     // DIMTAD
        d.write_bs(2);     // DIMUNIT
        d.write_bs(0);     // DIMAUNIT
        d.write_bs(4);     // DIMDEC
        d.write_bs(4);     // DIMTDEC
        d.write_bs(2);     // DIMALTU
        d.write_bs(2);     // DIMALTTD
        H(kHardPointer, hv.textstyle);  // DIMTXSTY
    }
    d.write_bd(1.0);     // DIMSCALE
    d.write_bd(0.18);    // DIMASZ
    d.write_bd(0.0625);  // DIMEXO
    d.write_bd(0.38);    // DIMDLI
    d.write_bd(0.18);    // DIMEXE
    d.write_bd(0);       // DIMRND
    d.write_bd(0);       // DIMDLE
    d.write_bd(0);       // DIMTP
    d.write_bd(0);       // DIMTM
    if (r2000) {
        d.write_b(false);  // DIMTOL
        d.write_b(false);  // DIMLIM
        d.write_b(true);   // DIMTIH
        d.write_b(true);   // DIMTOH
        d.write_b(false);  // DIMSE1
        d.write_b(false);  // DIMSE2
        d.write_bs(0);     // DIMTAD
        d.write_bs(0);     // DIMZIN
        d.write_bs(0);     // DIMAZIN
    }
    d.write_bd(0.18);    // DIMTXT
    d.write_bd(0.09);    // DIMCEN
    d.write_bd(0);       // DIMTSZ
    d.write_bd(25.4);    // DIMALTF
    d.write_bd(1.0);     // DIMLFAC
    d.write_bd(0);       // DIMTVP
    d.write_bd(1.0);     // DIMTFAC
    d.write_bd(0.09);    // DIMGAP
    if (r14) {
        d.write_tv("");  // DIMPOST
        d.write_tv("");  // DIMAPOST
        d.write_tv("");  // DIMBLK
        d.write_tv("");  // DIMBLK1
        d.write_tv("");  // DIMBLK2
    } else {
        d.write_bd(0);     // DIMALTRND
        d.write_b(false);  // DIMALT
        d.write_bs(2);     // DIMALTD
        d.write_b(false);  // DIMTOFL
        d.write_b(false);  // DIMSAH
        d.write_b(false);  // DIMTIX
        d.write_b(false);  // DIMSOXD
    }
    d.write_cmc(0);      // DIMCLRD
    d.write_cmc(0);      // DIMCLRE
    d.write_cmc(0);      // DIMCLRT
    if (r2000) {
        d.write_bs(0);     // DIMADEC
        d.write_bs(4);     // DIMDEC
        d.write_bs(4);     // DIMTDEC
        d.write_bs(2);     // DIMALTU
        d.write_bs(2);     // DIMALTTD
        d.write_bs(0);     // DIMAUNIT
        d.write_bs(0);     // DIMFRAC
        d.write_bs(2);     // DIMLUNIT
        d.write_bs('.');   // DIMDSEP
        d.write_bs(0);     // DIMTMOVE
        d.write_bs(0);     // DIMJUST
        d.write_b(false);  // DIMSD1
        d.write_b(false);  // DIMSD2
        d.write_bs(1);     // DIMTOLJ
        d.write_bs(0);     // DIMTZIN
        d.write_bs(0);     // DIMALTZ
        d.write_bs(0);     // DIMALTTZ
        d.write_b(false);  // DIMUPT
        d.write_bs(3);     // DIMATFIT
        H(kHardPointer, hv.textstyle);  // DIMTXSTY
        H(kHardPointer, 0);  // DIMLDRBLK
        H(kHardPointer, 0);  // DIMBLK
        H(kHardPointer, 0);  // DIMBLK1
        H(kHardPointer, 0);  // DIMBLK2
        d.write_bs(0xFFFE);  // DIMLWD by block
        d.write_bs(0xFFFE);  // DIMLWE by block
    }
    H(kHardOwner, hv.block_control);
    H(kHardOwner, hv.layer_control);
    H(kHardOwner, hv.style_control);
    H(kHardOwner, hv.ltype_control);
    H(kHardOwner, hv.view_control);
    H(kHardOwner, hv.ucs_control);
    H(kHardOwner, hv.vport_control);
    H(kHardOwner, hv.appid_control);
    H(kHardOwner, hv.dimstyle_control);
    H(kHardOwner, hv.vx_control);
    H(kHardPointer, hv.dict_group);
    H(kHardPointer, hv.dict_mlinestyle);
    H(kHardOwner, hv.dict_named);
    if (r2000) {
        d.write_bs(1);   // TSTACKALIGN
        d.write_bs(70);  // TSTACKSIZE
        d.write_tv("");  // HYPERLINKBASE
        d.write_tv("");  // STYLESHEET
        H(kHardPointer, hv.dict_layout);
        H(kHardPointer, hv.dict_plotsettings);
        H(kHardPointer, hv.dict_plotstyles);
        // CELWEIGHT by layer (-1 in the low five bits), ENDCAPS 0, JOINSTYLE 0, LWDISPLAY off,
        // XEDIT on, EXTNAMES on, PSTYLEMODE colour-dependent, OLESTARTUP off.
        std::uint32_t flags = 0x1F;   // CELWEIGHT by layer
        flags |= 0x0200;              // LWDISPLAY off
        flags |= 0x0800;              // EXTNAMES
        flags |= 0x2000;              // PSTYLEMODE colour-dependent
        d.write_bl(flags);
        d.write_bs(static_cast<std::uint16_t>(hv.insunits));  // INSUNITS
        d.write_bs(0);   // CEPSNTYPE by layer
        d.write_tv("{00000000-0000-0000-0000-000000000000}");  // FINGERPRINTGUID
        d.write_tv("{00000000-0000-0000-0000-000000000000}");  // VERSIONGUID
    }
    H(kHardPointer, hv.paper_space);
    H(kHardPointer, hv.model_space);
    H(kHardPointer, hv.ltype_bylayer);
    H(kHardPointer, hv.ltype_byblock);
    H(kHardPointer, hv.ltype_continuous);
    for (int i = 0; i < 4; ++i) d.write_bs(0);  // unknown shorts
}

}  // namespace kit::dwg
