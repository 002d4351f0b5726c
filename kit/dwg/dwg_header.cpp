// The header variables section: every variable of the version in the order the format stores
// them. The values come from the model's header record, which holds those the database keeps;
// the variables the database does not keep are written here with the values of a new drawing.
#include "kit/dwg/dwg_header.h"

#include "kit/dwg/dwg_dim_vars.h"
#include "kit/dwg/dwg_writer.h"

#include <cmath>
#include <string>
#include <string_view>

namespace kit::dwg {

namespace {
constexpr unsigned kHardOwner = 3, kHardPointer = 5;
constexpr double kMillisecondsPerDay = 86400000.0;
}

JulianParts julian_parts(double days, const char* name) {
    if (!(days >= 0 && days < 4294967296.0))
        throw DwgWriteError(std::string(name) + " is not a day count a DWG file can store");
    double whole = std::floor(days);
    double ms = std::round((days - whole) * kMillisecondsPerDay);
    if (ms >= kMillisecondsPerDay) {  // rounded up to the next day
        whole += 1;
        ms = 0;
        if (whole >= 4294967296.0) throw DwgWriteError(std::string(name) + " is not a day count a DWG file can store");
    }
    return {static_cast<std::uint32_t>(whole), static_cast<std::uint32_t>(ms)};
}

std::uint32_t r2000_flags(const HeaderVars& hv) {
    auto two_bits = [](std::int16_t v, const char* name) {
        if (v < 0 || v > 3) throw DwgWriteError(std::string(name) + " " + std::to_string(v) + " is not 0 to 3");
        return static_cast<std::uint32_t>(v);
    };
    std::uint32_t flags = lineweight_code(hv.celweight) & 0x1Fu;
    flags |= two_bits(hv.endcaps, "ENDCAPS") << 5;
    flags |= two_bits(hv.joinstyle, "JOINSTYLE") << 7;
    if (!hv.lwdisplay) flags |= 0x0200;
    if (!hv.xedit) flags |= 0x0400;
    if (hv.extnames) flags |= 0x0800;
    if (hv.pstylemode) flags |= 0x2000;
    if (hv.olestartup) flags |= 0x4000;
    return flags;
}

void write_header_vars(BitWriter& d, BitWriter& strings, BitWriter& handles, const HeaderVars& hv,
                       Handle handseed) {
    const bool r2000 = d.version() >= DwgVersion::R2000;
    const bool r14 = !r2000;
    const bool r2004 = d.version() >= DwgVersion::R2004;
    const bool r2007 = d.version() >= DwgVersion::R2007;
    const bool r2013 = d.version() >= DwgVersion::R2013;
    const bool metric = !hv.imperial;
    auto H = [&](unsigned code, Handle h) { handles.write_h(code, h); };
    auto S = [&](std::int16_t v) { d.write_bs(static_cast<std::uint16_t>(v)); };
    auto T = [&](std::string_view text) { strings.write_t(text); };
    auto byte = [&](std::int16_t v, const char* name) {
        if (v < 0 || v > 255) throw DwgWriteError(std::string(name) + " " + std::to_string(v) + " is not 0 to 255");
        d.write_rc(static_cast<std::uint8_t>(v));
    };

    if (r2013) d.write_bll(0);  // REQUIREDVERSIONS: none
    d.write_bd(412148564080.0);
    d.write_bd(1.0);
    d.write_bd(1.0);
    d.write_bd(1.0);
    T("");
    T("");
    T("");
    T("");
    d.write_bl(24);
    d.write_bl(0);
    if (r14) d.write_bs(0);
    if (!r2004) H(kHardPointer, 0);  // current viewport entity header, until R2000
    d.write_b(true);     // DIMASO
    d.write_b(true);     // DIMSHO
    if (r14) d.write_b(false);  // DIMSAV
    d.write_b(hv.plinegen);
    d.write_b(hv.orthomode);
    d.write_b(hv.regenmode);
    d.write_b(hv.fillmode);
    d.write_b(hv.qtextmode);
    d.write_b(hv.psltscale);
    d.write_b(hv.limcheck);
    if (r14) d.write_b(false);  // BLIPMODE
    if (r2004) d.write_b(false);  // undocumented
    d.write_b(hv.usrtimer);
    d.write_b(hv.skpoly);
    d.write_b(hv.angdir);
    d.write_b(hv.splframe);
    if (r14) {
        d.write_b(true);   // ATTREQ
        d.write_b(false);  // ATTDIA
    }
    d.write_b(hv.mirrtext);
    d.write_b(hv.worldview);
    if (r14) d.write_b(false);  // WIREFRAME
    d.write_b(hv.tilemode);
    d.write_b(hv.plimcheck);
    d.write_b(hv.visretain);
    if (r14) d.write_b(true);   // DELOBJ
    d.write_b(hv.dispsilh);
    d.write_b(false);    // PELLIPSE
    S(hv.proxygraphics);
    if (r14) d.write_bs(2);     // DRAGMODE
    S(hv.treedepth);
    S(hv.lunits);
    S(hv.luprec);
    S(hv.aunits);
    S(hv.auprec);
    if (r14) d.write_bs(37);    // OSMODE
    S(hv.attmode);
    if (r14) d.write_bs(1);     // COORDS
    S(hv.pdmode);
    if (r14) d.write_bs(1);     // PICKSTYLE
    if (r2004) {
        d.write_bl(0);  // three undocumented longs
        d.write_bl(0);
        d.write_bl(0);
    }
    S(hv.useri1);
    for (int i = 2; i <= 5; ++i) d.write_bs(0);  // USERI2-5
    S(hv.splinesegs);
    S(hv.surfu);
    S(hv.surfv);
    S(hv.surftype);
    S(hv.surftab1);
    S(hv.surftab2);
    S(hv.splinetype);
    S(hv.shadedge);
    S(hv.shadedif);
    S(hv.unitmode);
    S(hv.maxactvp);
    d.write_bs(4);       // ISOLINES
    S(hv.cmljust);
    d.write_bs(50);      // TEXTQLTY
    d.write_bd(hv.ltscale);
    d.write_bd(hv.textsize);
    d.write_bd(hv.tracewid);
    d.write_bd(hv.sketchinc);
    d.write_bd(hv.filletrad);
    d.write_bd(hv.thickness);
    d.write_bd(hv.angbase);
    d.write_bd(hv.pdsize);
    d.write_bd(hv.plinewid);
    d.write_bd(hv.userr1);
    for (int i = 2; i <= 5; ++i) d.write_bd(0);  // USERR2-5
    d.write_bd(hv.chamfera);
    d.write_bd(hv.chamferb);
    d.write_bd(metric ? 20.0 : 1.0);  // CHAMFERC
    d.write_bd(0);       // CHAMFERD
    d.write_bd(0.5);     // FACETRES
    d.write_bd(hv.cmlscale);
    d.write_bd(hv.celtscale);
    T(hv.menu);  // MENUNAME
    auto days = [&](double value, const char* name) {
        const JulianParts p = julian_parts(value, name);
        d.write_bl(p.days);
        d.write_bl(p.milliseconds);
    };
    days(hv.tdcreate, "TDCREATE");
    days(hv.tdupdate, "TDUPDATE");
    if (r2004) {
        d.write_bl(0);  // three undocumented longs
        d.write_bl(0);
        d.write_bl(0);
    }
    days(hv.tdindwg, "TDINDWG");
    days(hv.tdusrtimer, "TDUSRTIMER");
    d.write_cmc(hv.cecolor);
    d.write_h(0, handseed);  // HANDSEED, in the data even where references have a stream of their own
    H(kHardPointer, hv.clayer);
    H(kHardPointer, hv.textstyle);
    H(kHardPointer, hv.celtype);
    if (r2007) H(kHardPointer, 0);  // CMATERIAL: by layer
    H(kHardPointer, hv.dimstyle);
    H(kHardPointer, hv.cmlstyle);
    if (r2000) d.write_bd(hv.psvpscale);
    auto p3 = [&](const Point3& p) { d.write_3bd(p.x, p.y, p.z); };
    for (const SpaceVars* space : {&hv.paper, &hv.model}) {
        p3(space->insbase);
        p3(space->extmin);
        p3(space->extmax);
        d.write_2rd(space->limmin.x, space->limmin.y);
        d.write_2rd(space->limmax.x, space->limmax.y);
        d.write_bd(space->elevation);
        p3(space->ucsorg);
        p3(space->ucsxdir);
        p3(space->ucsydir);
        H(kHardPointer, 0);     // UCSNAME
        if (r2000) {
            H(kHardPointer, 0);  // UCSORTHOREF
            d.write_bs(0);       // UCSORTHOVIEW
            H(kHardPointer, 0);  // UCSBASE
            for (int i = 0; i < 6; ++i) d.write_3bd(0, 0, 0);  // UCSORG top, bottom, left, right, front, back
        }
    }
    DimInlineHandles dim_handles;
    dim_handles.text_style = hv.textstyle;
    write_dim_vars(d, strings, handles, hv.dim, &dim_handles);
    H(kHardOwner, hv.block_control);
    H(kHardOwner, hv.layer_control);
    H(kHardOwner, hv.style_control);
    H(kHardOwner, hv.ltype_control);
    H(kHardOwner, hv.view_control);
    H(kHardOwner, hv.ucs_control);
    H(kHardOwner, hv.vport_control);
    H(kHardOwner, hv.appid_control);
    H(kHardOwner, hv.dimstyle_control);
    if (!r2004) H(kHardOwner, hv.vx_control);  // the viewport entity header table, until R2000
    H(kHardPointer, hv.dict_group);
    H(kHardPointer, hv.dict_mlinestyle);
    H(kHardOwner, hv.dict_named);
    if (r2000) {
        d.write_bs(1);   // TSTACKALIGN
        d.write_bs(70);  // TSTACKSIZE
        T(hv.hyperlinkbase);
        T(hv.stylesheet);
        H(kHardPointer, hv.dict_layout);
        H(kHardPointer, hv.dict_plotsettings);
        H(kHardPointer, hv.dict_plotstyles);
        if (r2004) {
            H(kHardPointer, 0);  // materials dictionary: none
            H(kHardPointer, 0);  // colour books dictionary: none
        }
        if (r2007) H(kHardPointer, 0);  // visual styles dictionary: none
        if (r2013) H(kHardPointer, 0);  // one more dictionary: none
        d.write_bl(r2000_flags(hv));
        S(hv.insunits);
        S(hv.cepsntype);
        if (hv.cepsntype == 3) {
            if (hv.cpsnid == 0) throw DwgWriteError("CEPSNTYPE 3 (plot style by object) without the plot style it names");
            H(kHardPointer, hv.cpsnid);  // CPSNID
        }
        T("{00000000-0000-0000-0000-000000000000}");  // FINGERPRINTGUID
        T("{00000000-0000-0000-0000-000000000000}");  // VERSIONGUID
    }
    if (r2004) {
        byte(hv.sortents, "SORTENTS");
        byte(hv.indexctl, "INDEXCTL");
        byte(hv.hidetext, "HIDETEXT");
        byte(hv.xclipframe, "XCLIPFRAME");
        byte(hv.dimassoc, "DIMASSOC");
        byte(hv.halogap, "HALOGAP");
        S(hv.obscolor);
        S(hv.intersectioncolor);
        byte(hv.obsltype, "OBSLTYPE");
        byte(hv.intersectiondisplay, "INTERSECTIONDISPLAY");
        T(hv.projectname);
    }
    H(kHardPointer, hv.paper_space);
    H(kHardPointer, hv.model_space);
    H(kHardPointer, hv.ltype_bylayer);
    H(kHardPointer, hv.ltype_byblock);
    H(kHardPointer, hv.ltype_continuous);
    if (!r2007) {
        for (int i = 0; i < 4; ++i) d.write_bs(0);  // unknown shorts
        return;
    }
    d.write_b(hv.cameradisplay);
    d.write_bl(0);    // unknown
    d.write_bl(10);   // unknown
    d.write_bd(1.0);  // unknown
    d.write_bd(hv.stepspersec);
    d.write_bd(hv.stepsize);
    d.write_bd(hv.dwfprec3d);
    d.write_bd(hv.lenslength);
    d.write_bd(hv.cameraheight);
    byte(hv.solidhist, "SOLIDHIST");
    byte(hv.showhist, "SHOWHIST");
    d.write_bd(hv.psolwidth);
    d.write_bd(hv.psolheight);
    d.write_bd(hv.loftang1);
    d.write_bd(hv.loftang2);
    d.write_bd(hv.loftmag1);
    d.write_bd(hv.loftmag2);
    S(hv.loftparam);
    byte(hv.loftnormals, "LOFTNORMALS");
    d.write_bd(hv.latitude);
    d.write_bd(hv.longitude);
    d.write_bd(hv.northdirection);
    d.write_bl(static_cast<std::uint32_t>(static_cast<std::int32_t>(hv.timezone)));
    byte(hv.lightglyphdisplay, "LIGHTGLYPHDISPLAY");
    byte(hv.tilemodelightsynch, "TILEMODELIGHTSYNCH");
    byte(hv.dwfframe, "DWFFRAME");
    byte(hv.dgnframe, "DGNFRAME");
    d.write_b(hv.realworldscale);
    d.write_cmc(hv.interferecolor);
    H(kHardPointer, 0);  // INTERFEREOBJVS: no visual style
    H(kHardPointer, 0);  // INTERFEREVPVS
    H(kHardPointer, 0);  // DRAGVS
    byte(hv.cshadow, "CSHADOW");
    d.write_bd(hv.shadowplanelocation);
}

}  // namespace kit::dwg
