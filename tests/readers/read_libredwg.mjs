// Reads a DWG file with LibreDWG (WASM) and prints JSON of what it found.
// Usage: node read_libredwg.mjs FILE [NAME...]   (run it under `timeout`)
//        node read_libredwg.mjs --each FILE... [--values NAME...]   (a line for each file, in their order)
// Output: {"reader","ok","version","error","layers":[{"name","color","rgb","off"}],"entities":{type:count},
//          "objects": n, "hatches":[summaries], "errors":[texts]}, and with names also "values":{NAME: value}
// A hatch's summary, one for each model-space hatch in the reader's order:
// "PATTERN|solid|pattern lines|gradient name|paths", the paths "P" (polyline) or "E" (edges) each;
// its pattern angle (degrees, to nine decimals), scale and bulges as "hatch_values":["angle|scale|bulge,bulge..."].
// A NAME is a header variable without its '$' (LTSCALE), DIMSTYLE/<record>/<field> for a field of
// a dimension style record (DIMSTYLE/Standard/DIMASZ), or OBJECTS/<type>/<field> for a field of
// every object of a LibreDWG type in file order (OBJECTS/BLOCK_HEADER/name), as one text of the
// values joined by '|' (numbers joined by ','). A value is a list of numbers (one, or the
// coordinates of a point; a colour gives its index), a text, or null when the reader has none.
// Any bit of LibreDWG's error set is reported as an error: our own files must read cleanly.
import { readFileSync, writeSync } from 'node:fs';
import { createModule, LibreDwg, Dwg_Object_Type } from '@mlightcad/libredwg-web';

// A header or dimension-style value as plain JSON (see the usage above).
function plainValue(v) {
  if (v === undefined || v === null) return null;
  if (typeof v === 'number' || typeof v === 'boolean') return [Number(v)];
  if (typeof v === 'string') return v.replace(/\0+$/, '');
  if (typeof v === 'object') {
    if (typeof v.x === 'number') return typeof v.z === 'number' ? [v.x, v.y, v.z] : [v.x, v.y];
    if (typeof v.index === 'number') return [v.index];
  }
  return null;
}

function readValue(lib, data, dimstyles, name) {
  try {
    const parts = name.split('/');
    if (parts.length === 3 && parts[0] === 'DIMSTYLE') {
      for (const obj of dimstyles) {
        const n = lib.dwg_dynapi_entity_data(obj, 'name');
        if (String(n && n.data !== undefined ? n.data : n).replace(/\0+$/, '') !== parts[1]) continue;
        const v = lib.dwg_dynapi_entity_data(obj, parts[2]);
        return plainValue(v && typeof v === 'object' && 'data' in v ? v.data : v);
      }
      return null;
    }
    if (parts.length === 3 && parts[0] === 'OBJECTS') {
      const type = Dwg_Object_Type['DWG_TYPE_' + parts[1]];
      if (type === undefined) return null;
      const values = [];
      for (const obj of lib.dwg_getall_object_by_type(data, type) || []) {
        const v = lib.dwg_dynapi_entity_data(obj, parts[2]);
        const p = plainValue(v && typeof v === 'object' && 'data' in v ? v.data : v);
        values.push(p === null ? '' : Array.isArray(p) ? p.join(',') : p);
      }
      return values.join('|');
    }
    // LibreDWG prefixes the names that begin with a digit (3DDWFPREC) with '_'.
    const v = lib.dwg_dynapi_header_value(data, /^[0-9]/.test(name) ? '_' + name : name);
    return v && v.success ? plainValue(v.data) : null;
  } catch (e) {
    return null;
  }
}

// What LibreDWG finds in the file at `path`, and the values of `names`.
function readOne(wasm, lib, path, names) {
  const out = { reader: 'libredwg', ok: false, version: '', error: 0, layers: [], entities: {}, objects: 0, errors: [] };
  let data = null;
  try {
    const bytes = readFileSync(path);
    wasm.FS.writeFile('/in.dwg', new Uint8Array(bytes));
    const read = wasm.dwg_read_file('/in.dwg');
    data = read.data;
    out.error = read.error;
    if (read.error !== 0) out.errors.push('read error bits ' + read.error);
    if (!data || read.error >= 128) return out;
    const v = lib.dwg_get_version_type(data);
    out.version = typeof v === 'object' && v !== null ? String(v.hdr ?? JSON.stringify(v)) : String(v);
    out.objects = wasm.dwg_get_num_objects(data);
    const layers = lib.dwg_getall_object_by_type(data, Dwg_Object_Type.DWG_TYPE_LAYER) || [];
    for (const obj of layers) {
      const name = lib.dwg_dynapi_entity_data(obj, 'name');
      const color = lib.dwg_dynapi_entity_data(obj, 'color');
      const c = color && color.data !== undefined ? color.data : color;
      let index = c && typeof c === 'object' ? (c.index ?? -1) : -1;
      let rgb = -1;
      const raw = c && typeof c === 'object' && c.rgb !== undefined ? (c.rgb >>> 0) : 0;
      // R2004+ keeps the colour method in the top byte: 0xC2 true colour, 0xC3 colour index.
      if ((raw >>> 24) === 0xc2) rgb = raw & 0xffffff;
      else if ((raw >>> 24) === 0xc3) index = raw & 0xff;
      // The off bit of the layer's flags, as LibreDWG decodes it.
      const offField = lib.dwg_dynapi_entity_data(obj, 'off');
      const offValue = offField && offField.data !== undefined ? offField.data : offField;
      const off = typeof offValue === 'number' || typeof offValue === 'boolean' ? Number(offValue) : -1;
      out.layers.push({ name: String(name && name.data !== undefined ? name.data : name), color: index, rgb, off });
    }
    try {
      const db = lib.convertEx(data);
      const ents = (db && db.database && db.database.entities) || (db && db.entities) || [];
      out.hatches = [];
      out.hatch_values = [];
      for (const e of ents) {
        const t = String(e.type || '');
        out.entities[t] = (out.entities[t] || 0) + 1;
        if (t !== 'HATCH') continue;
        const name = String(e.patternName ?? '').replace(/\0+$/, '');
        const gradient = e.gradientName !== undefined ? String(e.gradientName).replace(/\0+$/, '') : '';
        const paths = (e.boundaryPaths || []).map((p) => (p.boundaryPathTypeFlag & 2 ? 'P' : 'E')).join('');
        out.hatches.push([name, e.solidFill === 1 ? 1 : 0, (e.definitionLines || []).length, gradient, paths].join('|'));
        const bulges = (e.boundaryPaths || []).flatMap((p) => (p.vertices || []).map((v) => v.bulge ?? 0));
        out.hatch_values.push([Math.round(Number(e.patternAngle ?? 0) * 180 / Math.PI * 1e9) / 1e9, Number(e.patternScale ?? 0), bulges.join(',')].join('|'));
      }
    } catch (e) {
      out.errors.push('convert: ' + String(e));
    }
    if (names.length > 0) {
      out.values = {};
      const dimstyles = lib.dwg_getall_object_by_type(data, Dwg_Object_Type.DWG_TYPE_DIMSTYLE) || [];
      for (const name of names) out.values[name] = readValue(lib, data, dimstyles, name);
    }
    if (out.layers.length === 0) out.errors.push('no layer found');
    out.ok = out.errors.length === 0;
  } catch (e) {
    out.errors.push(String(e && e.stack || e));
  } finally {
    // The next file of the batch starts with the memory of this one given back.
    if (data) {
      try { wasm.dwg_free(data); } catch (e) { /* the result stands */ }
    }
  }
  return out;
}

function print(out) {
  writeSync(1, JSON.stringify(out) + '\n');
}

async function main() {
  const each = process.argv[2] === '--each';
  const values = process.argv.indexOf('--values');
  const paths = !each ? process.argv.slice(2, 3) : process.argv.slice(3, values < 0 ? undefined : values);
  const names = !each ? process.argv.slice(3) : values < 0 ? [] : process.argv.slice(values + 1);
  if (paths.length === 0) {
    print({ reader: 'libredwg', ok: false, errors: ['usage: read_libredwg.mjs FILE [NAME...] | --each FILE... [--values NAME...]'] });
    process.exit(2);
  }
  const wasm = await createModule({ print: () => {}, printErr: () => {} });
  const lib = LibreDwg.createByWasmInstance(wasm);
  for (const path of paths) print(readOne(wasm, lib, path, names));
  process.exit(0);
}

main().catch((e) => {
  print({ reader: 'libredwg', ok: false, errors: [String(e && e.stack || e)] });
  process.exit(1);
});
