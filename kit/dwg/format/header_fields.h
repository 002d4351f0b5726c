// The fields of the header variables section and of the dimension variables, in the order the
// format stores them, for the writer and the reader alike (see field_io.h). The variables the
// database does not keep are written with the values of a new drawing and read past.
#pragma once

#include "kit/dwg/format/field_io.h"

#include <cstdint>

namespace kit::dwg {

// Handle reference codes of the header.
inline constexpr unsigned kHeaderHardOwner = 3, kHeaderHardPointer = 5;

// The references the header stores amid its dimension variables (R14: the text style after
// DIMALTTD; from R2000: the text style and the four arrow blocks after DIMATFIT, from R2007 also
// the three line types). A dimension style record stores its references after all its fields
// instead and passes none.
struct DimInlineHandles {
    Handle text_style = 0;
    Handle leader_block = 0, arrow_block = 0, arrow_block1 = 0, arrow_block2 = 0;
    Handle ltype = 0, ltype_ext1 = 0, ltype_ext2 = 0;  // from R2007
};

template <class IO>
void dim_tolerance_and_extension_flags(IO& io, Rec<IO, DimVars>& v) {
    io.b(v.dimtol);
    io.b(v.dimlim);
    io.b(v.dimtih);
    io.b(v.dimtoh);
    io.b(v.dimse1);
    io.b(v.dimse2);
}

// DIMSCALE to DIMTM.
template <class IO>
void dim_lengths(IO& io, Rec<IO, DimVars>& v) {
    for (auto* x : {&v.dimscale, &v.dimasz, &v.dimexo, &v.dimdli, &v.dimexe, &v.dimrnd, &v.dimdle, &v.dimtp, &v.dimtm})
        io.bd(*x);
}

// DIMTXT to DIMGAP.
template <class IO>
void dim_text_sizes(IO& io, Rec<IO, DimVars>& v) {
    for (auto* x : {&v.dimtxt, &v.dimcen, &v.dimtsz, &v.dimaltf, &v.dimlfac, &v.dimtvp, &v.dimtfac, &v.dimgap})
        io.bd(*x);
}

template <class IO>
void dim_colours(IO& io, Rec<IO, DimVars>& v) {
    io.cmc(v.dimclrd);
    io.cmc(v.dimclre);
    io.cmc(v.dimclrt);
}

// R14 keeps a single stream, its references among the data, and some small numbers in a byte.
template <class IO>
void dim_fields_r14(IO& io, Rec<IO, DimVars>& v, DimInlineHandles* inline_handles) {
    dim_tolerance_and_extension_flags(io, v);
    io.b(v.dimalt);
    io.b(v.dimtofl);
    io.b(v.dimsah);
    io.b(v.dimtix);
    io.b(v.dimsoxd);
    io.rc(v.dimaltd, "DIMALTD");
    io.rc(v.dimzin, "DIMZIN");
    io.b(v.dimsd1);
    io.b(v.dimsd2);
    io.rc(v.dimtolj, "DIMTOLJ");
    io.rc(v.dimjust, "DIMJUST");
    io.rc(v.dimfit, "DIMFIT");
    io.b(v.dimupt);
    io.rc(v.dimtzin, "DIMTZIN");
    io.rc(v.dimaltz, "DIMALTZ");
    io.rc(v.dimalttz, "DIMALTTZ");
    io.rc(v.dimtad, "DIMTAD");
    for (auto* x : {&v.dimunit, &v.dimaunit, &v.dimdec, &v.dimtdec, &v.dimaltu, &v.dimalttd}) io.bs(*x);
    if (inline_handles) io.h_in_data(kHeaderHardPointer, inline_handles->text_style);  // DIMTXSTY
    dim_lengths(io, v);
    dim_text_sizes(io, v);
    for (auto* x : {&v.dimpost, &v.dimapost, &v.dimblk, &v.dimblk1, &v.dimblk2}) io.tv(*x);
    dim_colours(io, v);
}

template <class IO>
void dim_fields_r2000(IO& io, Rec<IO, DimVars>& v, DimInlineHandles* inline_handles) {
    const bool r2007 = io.since(kit::Version::AC1021);
    io.t(v.dimpost);
    io.t(v.dimapost);
    dim_lengths(io, v);
    if (r2007) {
        io.bd(v.dimfxl);
        io.bd(v.dimjogang);
        io.bs(v.dimtfill);
        io.cmc(v.dimtfillclr);
    }
    dim_tolerance_and_extension_flags(io, v);
    io.bs(v.dimtad);
    io.bs(v.dimzin);
    io.bs(v.dimazin);
    if (r2007) io.bs(v.dimarcsym);
    dim_text_sizes(io, v);
    io.bd(v.dimaltrnd);
    io.b(v.dimalt);
    io.bs(v.dimaltd);
    io.b(v.dimtofl);
    io.b(v.dimsah);
    io.b(v.dimtix);
    io.b(v.dimsoxd);
    dim_colours(io, v);
    for (auto* x : {&v.dimadec, &v.dimdec, &v.dimtdec, &v.dimaltu, &v.dimalttd, &v.dimaunit, &v.dimfrac,
                            &v.dimlunit, &v.dimdsep, &v.dimtmove, &v.dimjust})
        io.bs(*x);
    io.b(v.dimsd1);
    io.b(v.dimsd2);
    for (auto* x : {&v.dimtolj, &v.dimtzin, &v.dimaltz, &v.dimalttz}) io.bs(*x);
    io.b(v.dimupt);
    io.bs(v.dimatfit);
    if (r2007) io.b(v.dimfxlon);
    if (io.since(kit::Version::AC1024)) {
        io.b(v.dimtxtdirection);
        io.bd(v.dimaltmzf);
        io.t(v.dimaltmzs);
        io.bd(v.dimmzf);
        io.t(v.dimmzs);
    }
    if (inline_handles) {
        DimInlineHandles& ih = *inline_handles;
        // DIMTXSTY, DIMLDRBLK, DIMBLK, DIMBLK1, DIMBLK2.
        for (Handle* x : {&ih.text_style, &ih.leader_block, &ih.arrow_block, &ih.arrow_block1, &ih.arrow_block2})
            io.h(kHeaderHardPointer, *x);
        if (r2007)
            for (Handle* x : {&ih.ltype, &ih.ltype_ext1, &ih.ltype_ext2}) io.h(kHeaderHardPointer, *x);  // DIMLTYPE, DIMLTEX1, DIMLTEX2
    }
    io.bs(v.dimlwd);
    io.bs(v.dimlwe);
}

// The dimension variables in the version of `io`.
template <class IO>
void dim_fields(IO& io, Rec<IO, DimVars>& v, DimInlineHandles* inline_handles) {
    if (io.since(kit::Version::AC1015))
        dim_fields_r2000(io, v, inline_handles);
    else
        dim_fields_r14(io, v, inline_handles);
}

[[noreturn]] void throw_missing_plot_style();

// The R2000 flag word of CELWEIGHT, ENDCAPS, JOINSTYLE, LWDISPLAY, XEDIT, EXTNAMES, PSTYLEMODE
// and OLESTARTUP, and back. Throws DwgWriteError for an ENDCAPS or JOINSTYLE beyond 0 to 3.
std::uint32_t r2000_flags(const HeaderVars& header);
void set_r2000_flags(HeaderVars& header, std::uint32_t flags);

// Every variable between the section's size and its checksum. HANDSEED stands in the data
// whichever stream the other references use.
template <class IO>
void header_fields(IO& io, HeaderVars& hv, Handle& handseed) {
    constexpr unsigned kHardOwner = kHeaderHardOwner, kHardPointer = kHeaderHardPointer;
    const bool r2000 = io.since(kit::Version::AC1015);
    const bool r14 = !r2000;
    const bool r2004 = io.since(kit::Version::AC1018);
    const bool r2007 = io.since(kit::Version::AC1021);
    const bool r2013 = io.since(kit::Version::AC1027);

    if (r2013) io.fixed_bll(0);  // REQUIREDVERSIONS: none
    io.fixed_bd(412148564080.0);
    io.fixed_bd(1.0);
    io.fixed_bd(1.0);
    io.fixed_bd(1.0);
    for (int i = 0; i < 4; ++i) io.fixed_t("");
    io.fixed_bl(0);  // undocumented: 0 in genuine files of every version
    io.fixed_bl(0);
    if (r14) io.fixed_bs(0);
    if (!r2004) io.fixed_h(kHardPointer, 0);  // current viewport entity header, until R2000
    io.b(hv.dimaso);
    io.b(hv.dimsho);
    if (r14) io.fixed_b(false);  // DIMSAV
    for (bool* x : {&hv.plinegen, &hv.orthomode, &hv.regenmode, &hv.fillmode, &hv.qtextmode, &hv.psltscale, &hv.limcheck})
        io.b(*x);
    if (r14) io.fixed_b(false);    // BLIPMODE
    if (r2004) io.fixed_b(false);  // undocumented
    for (bool* x : {&hv.usrtimer, &hv.skpoly, &hv.angdir, &hv.splframe}) io.b(*x);
    if (r14) {
        io.b(hv.attreq);
        io.b(hv.attdia);
    }
    io.b(hv.mirrtext);
    io.b(hv.worldview);
    if (r14) io.fixed_b(false);  // WIREFRAME
    io.b(hv.tilemode);
    io.b(hv.plimcheck);
    io.b(hv.visretain);
    if (r14) io.b(hv.delobj);
    io.b(hv.dispsilh);
    io.fixed_b(false);  // PELLIPSE
    io.bs(hv.proxygraphics);
    if (r14) io.bs(hv.dragmode);
    for (std::int16_t* x : {&hv.treedepth, &hv.lunits, &hv.luprec, &hv.aunits, &hv.auprec}) io.bs(*x);
    if (r14) io.bs(hv.osmode);
    io.bs(hv.attmode);
    if (r14) io.bs(hv.coords);
    io.bs(hv.pdmode);
    if (r14) io.bs(hv.pickstyle);
    if (r2004)
        for (int i = 0; i < 3; ++i) io.fixed_bl(0);  // undocumented
    io.bs(hv.useri1);
    for (std::int16_t* x : {&hv.useri2, &hv.useri3, &hv.useri4, &hv.useri5}) io.bs(*x);
    for (std::int16_t* x : {&hv.splinesegs, &hv.surfu, &hv.surfv, &hv.surftype, &hv.surftab1, &hv.surftab2,
                            &hv.splinetype, &hv.shadedge, &hv.shadedif, &hv.unitmode, &hv.maxactvp})
        io.bs(*x);
    io.fixed_bs(4);  // ISOLINES
    io.bs(hv.cmljust);
    io.fixed_bs(50);  // TEXTQLTY
    for (double* x : {&hv.ltscale, &hv.textsize, &hv.tracewid, &hv.sketchinc, &hv.filletrad, &hv.thickness, &hv.angbase,
                      &hv.pdsize, &hv.plinewid, &hv.userr1})
        io.bd(*x);
    for (double* x : {&hv.userr2, &hv.userr3, &hv.userr4, &hv.userr5}) io.bd(*x);
    io.bd(hv.chamfera);
    io.bd(hv.chamferb);
    io.bd(hv.chamferc);
    io.bd(hv.chamferd);
    io.fixed_bd(0.5);                       // FACETRES
    io.bd(hv.cmlscale);
    io.bd(hv.celtscale);
    io.t(hv.menu);  // MENUNAME
    io.days(hv.tdcreate, "TDCREATE");
    io.days(hv.tdupdate, "TDUPDATE");
    if (r2004)
        for (int i = 0; i < 3; ++i) io.fixed_bl(0);  // undocumented
    io.days(hv.tdindwg, "TDINDWG");
    io.days(hv.tdusrtimer, "TDUSRTIMER");
    io.cmc(hv.cecolor);
    io.h_in_data(0, handseed);
    io.h(kHardPointer, hv.clayer);
    io.h(kHardPointer, hv.textstyle);
    io.h(kHardPointer, hv.celtype);
    if (r2007) io.fixed_h(kHardPointer, 0);  // CMATERIAL: by layer
    io.h(kHardPointer, hv.dimstyle);
    io.h(kHardPointer, hv.cmlstyle);
    if (r2000) io.bd(hv.psvpscale);
    for (SpaceVars* space : {&hv.paper, &hv.model}) {
        io.p3(space->insbase);
        io.p3(space->extmin);
        io.p3(space->extmax);
        io.rd2(space->limmin);
        io.rd2(space->limmax);
        io.bd(space->elevation);
        io.p3(space->ucsorg);
        io.p3(space->ucsxdir);
        io.p3(space->ucsydir);
        io.fixed_h(kHardPointer, 0);  // UCSNAME
        if (r2000) {
            io.fixed_h(kHardPointer, 0);  // UCSORTHOREF
            io.bs(space->ucsorthoview);
            io.fixed_h(kHardPointer, 0);  // UCSBASE
            for (Point3* x : {&space->ucsorg_top, &space->ucsorg_bottom, &space->ucsorg_left, &space->ucsorg_right,
                              &space->ucsorg_front, &space->ucsorg_back})
                io.p3(*x);
        }
    }
    DimInlineHandles dim_handles;
    dim_handles.text_style = hv.dimtxsty ? hv.dimtxsty : hv.textstyle;
    dim_handles.arrow_block = hv.dimblk;
    dim_handles.arrow_block1 = hv.dimblk1;
    dim_handles.arrow_block2 = hv.dimblk2;
    dim_handles.leader_block = hv.dimldrblk;
    dim_fields(io, hv.dim, &dim_handles);
    if constexpr (IO::reading) {
        hv.dimtxsty = dim_handles.text_style;
        if (r2000) {
            hv.dimblk = dim_handles.arrow_block;
            hv.dimblk1 = dim_handles.arrow_block1;
            hv.dimblk2 = dim_handles.arrow_block2;
            hv.dimldrblk = dim_handles.leader_block;
        }
    }
    for (Handle* x : {&hv.block_control, &hv.layer_control, &hv.style_control, &hv.ltype_control, &hv.view_control,
                      &hv.ucs_control, &hv.vport_control, &hv.appid_control, &hv.dimstyle_control})
        io.h(kHardOwner, *x);
    if (!r2004) io.h(kHardOwner, hv.vx_control);  // the viewport entity header table, until R2000
    io.h(kHardPointer, hv.dict_group);
    io.h(kHardPointer, hv.dict_mlinestyle);
    io.h(kHardOwner, hv.dict_named);
    if (r2000) {
        io.fixed_bs(1);   // TSTACKALIGN
        io.fixed_bs(70);  // TSTACKSIZE
        io.t(hv.hyperlinkbase);
        io.t(hv.stylesheet);
        io.h(kHardPointer, hv.dict_layout);
        io.h(kHardPointer, hv.dict_plotsettings);
        io.h(kHardPointer, hv.dict_plotstyles);
        if (r2004) {
            io.fixed_h(kHardPointer, 0);  // materials dictionary: none
            io.h(kHardPointer, hv.dict_colors);
        }
        if (r2007) io.fixed_h(kHardPointer, 0);  // visual styles dictionary: none
        if (r2013) io.fixed_h(kHardPointer, 0);  // one more dictionary: none
        if constexpr (IO::reading) {
            set_r2000_flags(hv, io.data().bl());
        } else {
            io.data().write_bl(r2000_flags(hv));
        }
        io.bs(hv.insunits);
        io.bs(hv.cepsntype);
        if (hv.cepsntype == 3) {
            if constexpr (!IO::reading) {
                if (hv.cpsnid == 0) throw_missing_plot_style();
            }
            io.h(kHardPointer, hv.cpsnid);  // CPSNID
        }
        io.t(hv.fingerprintguid);  // FINGERPRINTGUID
        io.t(hv.versionguid);      // VERSIONGUID
    }
    if (r2004) {
        io.rc(hv.sortents, "SORTENTS");
        io.rc(hv.indexctl, "INDEXCTL");
        io.rc(hv.hidetext, "HIDETEXT");
        io.rc(hv.xclipframe, "XCLIPFRAME");
        io.rc(hv.dimassoc, "DIMASSOC");
        io.rc(hv.halogap, "HALOGAP");
        io.bs(hv.obscolor);
        io.bs(hv.intersectioncolor);
        io.rc(hv.obsltype, "OBSLTYPE");
        io.rc(hv.intersectiondisplay, "INTERSECTIONDISPLAY");
        io.t(hv.projectname);
    }
    io.h(kHardPointer, hv.paper_space);
    io.h(kHardPointer, hv.model_space);
    io.h(kHardPointer, hv.ltype_bylayer);
    io.h(kHardPointer, hv.ltype_byblock);
    io.h(kHardPointer, hv.ltype_continuous);
    if (!r2007) {
        for (int i = 0; i < 4; ++i) io.fixed_bs(0);  // unknown shorts
        return;
    }
    io.b(hv.cameradisplay);
    io.fixed_bl(0);    // unknown
    io.fixed_bl(10);   // unknown
    io.fixed_bd(1.0);  // unknown
    for (double* x : {&hv.stepspersec, &hv.stepsize, &hv.dwfprec3d, &hv.lenslength, &hv.cameraheight}) io.bd(*x);
    io.rc(hv.solidhist, "SOLIDHIST");
    io.rc(hv.showhist, "SHOWHIST");
    for (double* x : {&hv.psolwidth, &hv.psolheight, &hv.loftang1, &hv.loftang2, &hv.loftmag1, &hv.loftmag2}) io.bd(*x);
    io.bs(hv.loftparam);
    io.rc(hv.loftnormals, "LOFTNORMALS");
    io.bd(hv.latitude);
    io.bd(hv.longitude);
    io.bd(hv.northdirection);
    io.bl_signed(hv.timezone);
    io.rc(hv.lightglyphdisplay, "LIGHTGLYPHDISPLAY");
    io.rc(hv.tilemodelightsynch, "TILEMODELIGHTSYNCH");
    io.rc(hv.dwfframe, "DWFFRAME");
    io.rc(hv.dgnframe, "DGNFRAME");
    io.b(hv.realworldscale);
    io.cmc(hv.interferecolor);
    io.fixed_h(kHardPointer, 0);  // INTERFEREOBJVS: no visual style
    io.fixed_h(kHardPointer, 0);  // INTERFEREVPVS
    io.fixed_h(kHardPointer, 0);  // DRAGVS
    io.rc(hv.cshadow, "CSHADOW");
    io.bd(hv.shadowplanelocation);
}

// The header variables section (not its sentinels, size or checksum) in the version of the
// streams: numbers into or from `data`, texts into `strings` (from R2007 read through the data's
// string stream), references into or from `handles`. Until R2004 the three are one stream. The
// writer throws DwgWriteError for a value the format cannot store.
void write_header_vars(BitWriter& data, BitWriter& strings, BitWriter& handles, const HeaderVars& header,
                       Handle handseed);
void read_header_vars(BitReader& data, BitReader& handles, HeaderVars& header, Handle& handseed);

}  // namespace kit::dwg
