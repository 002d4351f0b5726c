#!/usr/bin/python3
"""Reads DXF files with ezdxf and prints JSON of what it found.

Usage: /usr/bin/python3 read_ezdxf.py FILE...
Output, a line for each file in their order:
        {"reader", "ok", "version", "layers": [{"name", "color", "rgb"}], "entities": {type: count},
         "layouts": [names], "hatches": [summaries], "errors": [texts], "fixes": n,
         "fix_messages": [the first 20]}
A hatch's summary, one for each model-space hatch in file order:
"PATTERN|solid|pattern lines|gradient name|paths", the paths "P" (polyline) or "E" (edges) each.
"fixes" counts the auditor's fixes.
"ok" is true when the file was read, ends with the 0/EOF pair and the auditor found no error.
"""
import json
import sys


def read_one(path):
    """What ezdxf finds in the file at path."""
    out = {"reader": "ezdxf", "ok": False, "version": "", "layers": [], "entities": {},
           "layouts": [], "errors": [], "fixes": 0}
    try:
        with open(path, "rb") as f:
            data = f.read()
        # ezdxf accepts truncated files, so the end marker is checked here.
        lines = [l.strip() for l in data.decode("cp1252", "replace").splitlines() if l.strip()]
        if len(lines) < 2 or lines[-2] != "0" or lines[-1] != "EOF":
            out["errors"].append("file does not end with 0/EOF")
        # The version the file declares: ezdxf upgrades R14 files to R2000 while loading.
        for i in range(len(lines) - 2):
            if lines[i] == "$ACADVER" and lines[i + 1] == "1":
                out["version"] = lines[i + 2]
                break
        import ezdxf
        doc = ezdxf.readfile(path)
        out["loaded_as"] = doc.dxfversion
        for layer in doc.layers:
            rgb = -1
            if layer.dxf.hasattr("true_color"):
                rgb = int(layer.dxf.true_color)
            out["layers"].append({"name": layer.dxf.name, "color": int(layer.dxf.color), "rgb": rgb})
        counts = {}
        out["hatches"] = []
        for e in doc.modelspace():
            counts[e.dxftype()] = counts.get(e.dxftype(), 0) + 1
            if e.dxftype() == "HATCH":
                lines = len(e.pattern.lines) if e.pattern else 0
                gradient = e.gradient.name if e.gradient else ""
                paths = "".join("P" if p.type == 1 else "E" for p in e.paths)
                out["hatches"].append("%s|%d|%d|%s|%s" % (e.dxf.pattern_name, e.dxf.solid_fill, lines, gradient, paths))
        out["entities"] = counts
        out["layouts"] = list(doc.layouts.names())
        auditor = doc.audit()
        for err in auditor.errors:
            out["errors"].append("audit: %s" % err.message)
        out["fixes"] = len(auditor.fixes)
        out["fix_messages"] = [fix.message for fix in auditor.fixes[:20]]
        out["ok"] = not out["errors"]
    except Exception as exc:  # every failure becomes a reported error
        out["errors"].append("%s: %s" % (type(exc).__name__, exc))
    return out


def main():
    if len(sys.argv) < 2:
        print(json.dumps({"reader": "ezdxf", "ok": False, "errors": ["usage: read_ezdxf.py FILE..."]}))
        return 2
    for path in sys.argv[1:]:
        print(json.dumps(read_one(path)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
