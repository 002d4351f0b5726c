// Small readers of the formats no Debian program draws (Sketch, MIF, DR2D): each reads a file the
// way its format describes it and turns what it draws into PostScript on a page of the picture's
// size, one unit per pixel, for Ghostscript to render. Each checks what it reads as it goes and
// exits with a message on anything it does not understand.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "writer_fixtures.h"

namespace writertest {

// python3 drawer.py FORMAT FILE WIDTH HEIGHT > picture.ps
inline const char* kVectorDrawer = R"PY(
import ast, struct, sys

fmt, name, W, H = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
out = ['%!PS', '<< /PageSize [%d %d] >> setpagedevice' % (W, H), '1 setlinewidth 1 setlinejoin 1 setlinecap']

def colour(rgb):
    return '%.4f %.4f %.4f setrgbcolor' % tuple(v / 255.0 for v in rgb)

def sketch():
    # Calls of the script; b() begins an object with the fill and line set before it, bs/bc add
    # to its current curve, bn() begins a new curve in the object, bC() closes the current one.
    tree = ast.parse(open(name).read())
    fill, line = None, None
    objects = []
    for statement in tree.body:
        call = statement.value
        f = call.func.id
        args = [ast.literal_eval(a) for a in call.args]
        if f == 'fp': fill = [255 * v for v in args[0]]
        elif f == 'lp': line = [255 * v for v in args[0]]
        elif f == 'le': line = None
        elif f == 'fe': fill = None
        elif f == 'b': objects.append([fill, line, [], False])
        elif f == 'bn':
            assert objects, 'bn outside an object'
            objects[-1][3] = False
        elif f == 'bs':
            o = objects[-1]
            o[2].append('%g %g %s' % (args[0], args[1], 'lineto' if o[3] else 'moveto'))
            o[3] = True
        elif f == 'bc':
            o = objects[-1]
            assert o[3], 'a curve without a current point'
            o[2].append('%g %g %g %g %g %g curveto' % tuple(args[:6]))
        elif f == 'bC':
            objects[-1][2].append('closepath')
        elif f in ('document', 'layer', 'guess_cont'): pass
        else: sys.exit('unknown call ' + f)
    for fill, line, ops, _ in objects:
        out.append('newpath')
        out.extend(ops)
        if fill is not None: out.extend([colour(fill), 'eofill' if line is None else 'gsave eofill grestore'])
        if line is not None: out.extend([colour(line), 'stroke'])

def mif():
    # The colour catalogue in CMYK percentages, the frame's rectangle in points, then polygons
    # (filled) and polylines (stroked), points in points with y downward.
    colours, scale, shape = {}, None, None
    def finish():
        if shape is None or not shape[2]: return
        kind, rgb, points = shape
        out.append('newpath %g %g moveto' % points[0])
        out.extend('%g %g lineto' % p for p in points[1:])
        if kind == 'Polygon': out.extend(['closepath', colour(rgb), 'fill'])
        else: out.extend([colour(rgb), 'stroke'])
    for l in open(name).read().splitlines():
        l = l.strip()
        if l.startswith('<Color <ColorTag '):
            tag = l[len('<Color <ColorTag '):l.index('>')]
            v = [int(l.split('<Color' + k + ' ')[1].split('>')[0]) for k in ('Cyan', 'Magenta', 'Yellow', 'Black')]
            colours[tag] = [max(0.0, 255 - 2.55 * (c + v[3])) for c in v[:3]]
        elif l.startswith('<BRect '):
            n = [float(w) for w in l[len('<BRect '):].replace('pt', ' ').replace('>', ' ').split()]
            assert n[0] == 0 and n[1] == 0, l
            scale = (W / n[2], H / n[3])
        elif l.startswith('<Polygon ') or l.startswith('<PolyLine '):
            finish()
            shape = ['Polygon' if l.startswith('<Polygon ') else 'PolyLine', None, []]
        elif l.startswith('<ObColor `'):
            shape[1] = colours[l[len('<ObColor `'):l.index("'")]]
        elif l.startswith('<Point '):
            x, y = (float(w) for w in l[len('<Point '):-1].split())
            shape[2].append((x * scale[0], H - y * scale[1]))
    finish()

def dr2d():
    # The FORM's chunks; the drawing header's box scales the drawing to the picture, and the box
    # must fit the A4 page the preferences declare, touching it on one side.
    data = open(name, 'rb').read()
    assert data[:4] == b'FORM' and data[8:12] == b'DR2D', 'not a DR2D form'
    assert struct.unpack('>I', data[4:8])[0] + 8 == len(data), 'FORM size'
    at, chunks = 12, []
    while at < len(data):
        cid, length = data[at:at + 4], struct.unpack('>I', data[at + 4:at + 8])[0]
        chunks.append((cid, data[at + 8:at + 8 + length]))
        at += 8 + length + (length & 1)
    assert at == len(data), 'chunk lengths'
    d = dict((c, v) for c, v in chunks if c in (b'DRHD', b'PPRF', b'CMAP'))
    left, top, right, bottom = struct.unpack('>4f', d[b'DRHD'])
    texts = d[b'PPRF'].split(b'\0')
    portrait = b'Portrait=True' in texts
    assert b'PageType=A4' in texts and (portrait or b'Portrait=False' in texts), texts
    pw, ph = (8.2681, 11.693) if portrait else (11.693, 8.2681)
    slack = 2 / 1024.0
    assert left == 0 and top == 0, 'drawing origin'
    assert right <= pw + slack and bottom <= ph + slack, 'drawing %.4f x %.4f in beyond the page %.4f x %.4f in' % (right, bottom, pw, ph)
    assert right >= pw - slack or bottom >= ph - slack, 'drawing %.4f x %.4f in does not fill the page %.4f x %.4f in' % (right, bottom, pw, ph)
    cmap = d[b'CMAP']
    sx, sy = W / right, H / bottom
    pt = lambda x, y: '%g %g' % (x * sx, H - y * sy)
    fill = None
    for cid, v in chunks:
        if cid == b'ATTR':
            index = struct.unpack('>H', v[4:6])[0]
            fill = (v[0], cmap[3 * index:3 * index + 3])
        elif cid in (b'OPLY', b'CPLY'):
            m = struct.unpack('>H', v[:2])[0]
            assert len(v) == 2 + 8 * m, 'polygon length'
            entries = [v[2 + 8 * i:10 + 8 * i] for i in range(m)]
            ops, i, started = ['newpath'], 0, False
            while i < m:
                if entries[i][:4] == b'\xff\xff\xff\xff':
                    p = [struct.unpack('>2f', e) for e in entries[i + 1:i + 5]]
                    assert len(p) == 4, 'spline indicator without its four points'
                    if not started: ops.append(pt(*p[0]) + ' moveto')
                    ops.append(' '.join(pt(*q) for q in p[1:]) + ' curveto')
                    started, i = True, i + 5
                else:
                    ops.append(pt(*struct.unpack('>2f', entries[i])) + (' lineto' if started else ' moveto'))
                    started, i = True, i + 1
            out.extend(ops)
            if cid == b'CPLY': out.extend(['closepath', colour(fill[1]), 'fill'])
            else: out.extend([colour(fill[1]), 'stroke'])

{'sk': sketch, 'mif': mif, 'dr2d': dr2d}[fmt]()
out.append('showpage')
print('\n'.join(out))
)PY";

// Draws the file with the reader of its format and renders that with Ghostscript at four pixels a
// picture pixel, brought back to the picture's size. An empty picture when a step fails; the
// reader's and Ghostscript's messages go to `log`.
inline Picture draw_with_reader(const TempDir& dir, const std::string& format, const std::string& file,
                                unsigned width, unsigned height, std::string* log) {
  const std::string script = dir.file("drawer.py"), ps = dir.file("drawn.ps");
  std::ofstream(script) << kVectorDrawer;
  if (run("(/usr/bin/python3 " + script + " " + format + " " + file + " " + std::to_string(width) + " " +
              std::to_string(height) + " >" + ps + ")",
          log) != 0)
    return Picture{};
  // Coverage-based rendering: a hole painted over its region in the paper's colour takes as much
  // of an edge pixel as it covers, not every pixel it touches.
  if (run("gs -q -dSAFER -dBATCH -dNOPAUSE -dGraphicsAlphaBits=4 -sDEVICE=ppmraw -r288 -sOutputFile=" +
              dir.file("drawn.ppm") + " " + ps,
          log) != 0)
    return Picture{};
  Picture big = load_image(dir.file("drawn.ppm"));
  if (big.width != width * 4 || big.height != height * 4) return Picture{};
  return shrink(big, 4);
}

// Traces each case, writes it with the writer at `dpi` and draws the file with the reader of
// `format`; `check` receives the case, the file and the drawing at the picture's size.
inline void draw_cases_with_reader(
    VectorWriterFn writer, const std::string& format, const std::vector<TracedCase>& cases, unsigned dpi,
    const std::function<void(const TracedCase&, const std::string&, const Picture&)>& check) {
  TempDir dir;
  for (const TracedCase& c : cases) {
    SplineSet* set = trace_picture(c.picture, c.centerline);
    const std::string file = dir.file(std::string(c.name) + "." + format);
    const int written = write_file(writer, file, *set, "picture", dpi);
    splines_free(set);
    ASSERT_EQ(written, 0) << c.name;
    std::string log;
    Picture rendered = draw_with_reader(dir, format, file, c.picture.width, c.picture.height, &log);
    ASSERT_EQ(rendered.width, c.picture.width) << c.name << "\n" << log;
    check(c, file, rendered);
  }
}

}  // namespace writertest
