// Reads a DXF or DWG file with libdxfrw (WASM) and prints JSON of what it found.
// Usage: node read_libdxfrw.mjs FILE...   (run it under `timeout`: the reader can hang on bad input)
// A line of output for each file, in their order.
// Output: {"reader","ok","version","layers":[{"name","color","rgb"}],"entities":{type:count},
//          "blocks": n, "errors":[texts]}
// For DXF, read() returns false on valid R2000+ files after parsing everything, so the result is
// judged by what was parsed, not by that flag.
import { createRequire } from 'node:module';
import { readFileSync, writeSync } from 'node:fs';

const require = createRequire(import.meta.url);
function print(out) {
  writeSync(1, JSON.stringify(out) + '\n');
}

function clean(s) {
  // Names read from DWG end with a stray NUL.
  return String(s).replace(/\0+$/, '');
}

function enumName(table, value) {
  for (const [k, v] of Object.entries(table)) {
    if (v && v.value === value) return k;
  }
  return String(value);
}

// What libdxfrw finds in the file at `path`.
function readOne(lib, path) {
  const out = { reader: 'libdxfrw', ok: false, version: '', layers: [], entities: {}, blocks: 0, errors: [] };
  const made = [];
  try {
    const bytes = readFileSync(path);
    const db = new lib.DRW_Database();
    const fh = new lib.DRW_FileHandler();
    made.push(db, fh);
    fh.database = db;
    const isDwg = bytes.length >= 6 && bytes.subarray(0, 2).toString('latin1') === 'AC';
    if (isDwg) {
      const r = new lib.DRW_DwgR(bytes);
      made.push(r);
      const okRead = r.read(fh, false);
      out.version = enumName(lib.DRW_Version, r.getVersion().value);
      const err = enumName(lib.DWR_Error, r.getError().value);
      if (!okRead || err !== 'BAD_NONE') out.errors.push('read: ' + err);
    } else {
      const text = bytes.toString('latin1');
      const r = new lib.DRW_DxfRW(text);
      made.push(r);
      r.read(fh, false);
      const v = db.header.getVar('$ACADVER');
      out.version = v ? clean(v.getString()) : '';
    }
    for (let i = 0; i < db.layers.size(); i++) {
      const l = db.layers.get(i);
      out.layers.push({ name: clean(l.name), color: l.color, rgb: l.color24 });
    }
    if (db.mBlock) {
      const ents = db.mBlock.entities;
      for (let i = 0; i < ents.size(); i++) {
        const e = ents.get(i);
        const t = enumName(lib.DRW_ETYPE, e.eType.value);
        out.entities[t] = (out.entities[t] || 0) + 1;
      }
    }
    out.blocks = db.blocks.size();
    if (!out.version) out.errors.push('no version found');
    if (out.layers.length === 0) out.errors.push('no layer found');
    out.ok = out.errors.length === 0;
  } catch (e) {
    out.errors.push(String(e && e.stack || e));
  } finally {
    // The next file of the batch starts with the memory of this one given back.
    for (const o of made.reverse()) {
      try { if (typeof o.delete === 'function') o.delete(); } catch (e) { /* the result stands */ }
    }
  }
  return out;
}

async function main() {
  const paths = process.argv.slice(2);
  if (paths.length === 0) {
    print({ reader: 'libdxfrw', ok: false, errors: ['usage: read_libdxfrw.mjs FILE...'] });
    process.exit(2);
  }
  const factory = require('@mlightcad/libdxfrw-web/dist/libdxfrw.js');
  // The module prints its parse trace to stdout; keep the output pure JSON.
  const lib = await factory({ print: () => {}, printErr: () => {} });
  for (const path of paths) print(readOne(lib, path));
  process.exit(0);
}

main().catch((e) => {
  print({ reader: 'libdxfrw', ok: false, errors: [String(e && e.stack || e)] });
  process.exit(1);
});
