// The page's core: the program's module and what the page knows of a bank through it. The bank is
// held here, as the bytes of the file opened, and handed to the module as its walk reads them.
// Everything the page tells of a bank comes from the module: the nodes of the walk, the tables of
// the records' fields, the text dump, the document, the check's lines, the builder's bank and
// refusals, the repair. The other scripts of the page add their parts to the one object Velmidor.
'use strict';

window.Velmidor = {};

(() => {
  const V = window.Velmidor;

  V.ROW = 18;                   // px, of a row of every list: the tree, the bytes, the texts
  V.SPACE = 4000000;            // px, the most a scrolled list is made tall; longer ones are scaled
  V.NODE_BYTES = 40;            // a node as the module lays it out
  V.LARGEST_DOCUMENT_BANK = 64 * 1024 * 1024;  // the largest bank whose document an edit goes through

  V.$ = (id) => document.getElementById(id);
  V.escapeHtml = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));
  V.hex = (v, digits) => (v >>> 0).toString(16).toUpperCase().padStart(digits, '0');
  V.nameOf = (id) => String.fromCharCode(id & 255, (id >>> 8) & 255, (id >>> 16) & 255, id >>> 24);
  V.latin1 = (bytes) => { let s = ''; for (const b of bytes) s += String.fromCharCode(b); return s; };
  V.printable = (s) => s.replace(/[\x00-\x1f\x7f-\x9f]/g, (c) => '\\x' + V.hex(c.charCodeAt(0), 2));
  V.count = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');  // 204000 as 204,000
  const decoder = new TextDecoder('utf-8');
  V.textOf = (bytes) => decoder.decode(bytes);
  V.nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

  V.page = {
    module: null,
    tables: null,
    kinds: {},                  // a kind's name to its number
    bank: null,                 // the bank shown
    other: null,                // the bank it is compared with, where one is opened beside it
  };

  // ---- The module ----

  V.concat = (pieces) => {
    let length = 0;
    for (const p of pieces) length += p.length;
    const all = new Uint8Array(length);
    let at = 0;
    for (const p of pieces) {
      all.set(p, at);
      at += p.length;
    }
    return all;
  };

  // What the module reads (the bytes of the bank a call is about, and of the one it is compared
  // with) and where what it writes goes: a function for each channel, handed each piece as a view
  // of the module's memory that lasts only for the call. A reader that sets stop has the walk's
  // next read fail, so that a call whose output is had as far as wanted ends early.
  const none = new Uint8Array(0);
  const io = { reading: [none, none], sinks: [null, null], stop: false };

  // Calls the module's function name with args (strings are passed as C strings), its channels
  // to sinks where given and otherwise collected; returns its status and what was collected.
  V.call = (name, args, sinks = []) => {
    const m = V.page.module;
    const held = [];
    const collected = [[], []];
    const cArgs = args.map((a) => {
      if (typeof a !== 'string') return a;
      const size = m.lengthBytesUTF8(a) + 1;
      const p = m._malloc(size);
      m.stringToUTF8(a, p, size);
      held.push(p);
      return p;
    });
    io.sinks = [0, 1].map((c) => sinks[c] || ((piece) => collected[c].push(piece.slice())));
    io.stop = false;
    io.reading = [V.page.bank ? V.page.bank.bytes : none, V.page.other ? V.page.other.bytes : none];
    let status;
    try {
      status = m['_' + name](...cArgs);
    } finally {
      for (const p of held) m._free(p);
      io.sinks = [null, null];
      io.stop = false;
      V.refreshNodes();
    }
    return { status, out: V.concat(collected[0]), err: V.concat(collected[1]) };
  };
  V.stopReading = () => { io.stop = true; };

  V.startModule = (m) => {
    const page = V.page;
    page.module = m;
    m.velmidorRead = (bank, to, offset, count) => {
      if (io.stop) return -1;
      const bytes = io.reading[bank];
      const from = Math.min(offset, bytes.length);
      const n = Math.min(count, bytes.length - from);
      m.HEAPU8.set(bytes.subarray(from, from + n), to);
      return n;
    };
    m.velmidorSize = (bank) => io.reading[bank].length;
    m.velmidorWrite = (channel, from, count) => { io.sinks[channel](m.HEAPU8.subarray(from, from + count)); };
    page.tables = JSON.parse(m.UTF8ToString(m._velmidor_tables()));
    page.tables.kinds.forEach((name, i) => { page.kinds[name] = i; });
  };

  // ---- The nodes ----

  // The nodes of the bank shown, read where the module holds them, through views that are laid
  // anew whenever the module's memory has grown (which gives it a new buffer).
  const N = { count: 0, at: 0, buffer: null, f64: null, i32: null, u32: null, u8: null };
  V.nodes = N;
  V.refreshNodes = () => {
    const m = V.page.module;
    if (!m || N.buffer === m.HEAPU8.buffer) return;
    N.buffer = m.HEAPU8.buffer;
    N.f64 = new Float64Array(N.buffer, N.at, N.count * 5);
    N.i32 = new Int32Array(N.buffer, N.at, N.count * 10);
    N.u32 = new Uint32Array(N.buffer, N.at, N.count * 10);
    N.u8 = new Uint8Array(N.buffer, N.at, N.count * V.NODE_BYTES);
  };
  V.outline = (bank) => {
    const m = V.page.module;
    const count = V.call('velmidor_outline', [bank.bytes.length]).status;
    N.count = count;
    N.at = m._velmidor_nodes();
    N.buffer = null;
    V.refreshNodes();
  };
  V.offsetOf = (i) => N.f64[i * 5];
  V.lengthOf = (i) => N.f64[i * 5 + 1];
  V.parentOf = (i) => N.i32[i * 10 + 4];
  V.blockIdOf = (i) => N.u32[i * 10 + 5];
  V.valueOf = (i) => N.i32[i * 10 + 6];
  V.numberOf = (i) => N.i32[i * 10 + 7];
  V.endOf = (i) => N.i32[i * 10 + 9];
  V.kindOf = (i) => N.u8[i * 40 + 32];
  V.recordIndexOf = (i) => N.u8[i * 40 + 33];
  V.headerOf = (i) => N.u8[i * 40 + 34];
  V.detailOf = (i) => N.u8[i * 40 + 35];
  V.kindName = (i) => V.page.tables.kinds[V.kindOf(i)];
  V.recordOf = (i) => V.page.tables.records[V.recordIndexOf(i)];
  // The nodes that stand in node i, in the order of the file.
  V.childrenOf = (i) => {
    const list = [];
    for (let c = i + 1, end = V.endOf(i); c < end; c = V.endOf(c)) list.push(c);
    return list;
  };
  V.hasChildren = (i) => V.endOf(i) > i + 1 || V.kindOf(i) === V.page.kinds.record;

  // The deepest node that holds byte b.
  V.nodeAt = (b) => {
    let lo = 0;
    let hi = N.count - 1;
    const f = N.f64;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (f[mid * 5] <= b) lo = mid;
      else hi = mid - 1;
    }
    let i = lo;
    while (i > 0 && !(b >= f[i * 5] && b < f[i * 5] + f[i * 5 + 1])) i = V.parentOf(i);
    return Math.max(i, 0);
  };

  // The mark of a byte of a node of kind k: in its header, or (of the file) behind its chunks.
  V.markOf = (k, inHeader, behind) => {
    switch (k) {
      case 'file': return behind ? 'behind' : 'header';
      case 'chunk': return inHeader ? 'header' : 'skip';
      case 'unknown':
      case 'unexpected': return inHeader ? 'header' : 'unknown';
      case 'name': return 'text';
      case 'partial': return 'stop';
      default: return k;
    }
  };

  // What byte b is: its node and the kind its mark shows.
  V.classify = (b) => {
    const i = V.nodeAt(b);
    const inHeader = b < V.offsetOf(i) + V.headerOf(i);
    return { node: i, mark: V.markOf(V.kindName(i), inHeader, i === 0 && !inHeader) };
  };

  // ---- What a node and a field are ----

  // The value of a field of the record at base, of which present bytes are in the bank; null
  // where its bytes are not all there.
  V.fieldValue = (bank, field, base, present) => {
    if (field.offset + field.width > present) return null;
    const v = bank.view;
    const at = base + field.offset;
    switch (field.type) {
      case 'int': return v.getInt16(at, true);
      case 'word': return v.getUint16(at, true);
      case 'dword': return v.getUint32(at, true);
      case 'char': return v.getInt8(at);
      case 'long': return v.getInt32(at, true);
      case 'name': return V.nameOf(v.getUint32(at, true));
      default: return v.getUint8(at);
    }
  };

  V.fieldText = (field, value) => {
    if (value === null) return '(not in the file)';
    if (typeof value === 'string') return `"${V.printable(value)}"`;
    return `${value} (${V.hex(value & (field.width === 4 ? 0xFFFFFFFF : field.width === 2 ? 0xFFFF : 0xFF), field.width * 2)})`;
  };
  V.fieldName = (field) => field.key.replace(/\//g, '.');

  // The record node a chunk node holds first, or -1.
  V.recordIn = (i) => {
    for (let c = i + 1, end = V.endOf(i); c < end; c = V.endOf(c)) if (V.kindOf(c) === V.page.kinds.record) return c;
    return -1;
  };

  // A record's id and counts, as its chunk's row shows them.
  function recordSummary(bank, r) {
    if (r < 0) return '';
    const parts = [];
    const fields = V.recordOf(r).fields;
    const value = (key) => {
      const f = fields.find((x) => x.key === key);
      return f ? V.fieldValue(bank, f, V.offsetOf(r), V.lengthOf(r)) : null;
    };
    const major = value('id/major');
    const minor = value('id/minor');
    if (major !== null && minor !== null) parts.push(`${V.hex(major & 0xFFFF, 4)}:${V.hex(minor & 0xFFFF, 4)}`);
    for (const f of fields) {
      if (!f.count) continue;
      const v = V.fieldValue(bank, f, V.offsetOf(r), V.lengthOf(r));
      if (v !== null) parts.push(`${f.key.split('/').pop()} ${v}`);
    }
    return parts.join(' · ');
  }

  V.nodeLabel = (bank, i) => {
    const k = V.kindName(i);
    const at = V.offsetOf(i);
    const length = V.lengthOf(i);
    const spans = `${V.count(length)} bytes`;
    const text = () => V.printable(V.latin1(bank.bytes.subarray(at, at + length)));
    switch (k) {
      case 'file': return `FFFF file, reported size ${V.valueOf(i)} · ${spans}`;
      case 'chunk': {
        const number = V.numberOf(i) >= 0 ? ` ${V.hex(V.numberOf(i), 2)}` : '';
        const summary = recordSummary(bank, V.recordIn(i));
        return `${V.nameOf(V.blockIdOf(i))}${number}${summary ? '  ' + summary : ''} · at ${at}, size ${V.valueOf(i)}`;
      }
      case 'unknown': return `${V.printable(V.nameOf(V.blockIdOf(i)))} (unknown) · at ${at}, size ${V.valueOf(i)}`;
      case 'unexpected':
        return `${V.printable(V.nameOf(V.blockIdOf(i)))} where a ${V.page.tables.nested[V.detailOf(i)]} chunk was expected · at ${at}`;
      case 'record': {
        const r = V.recordOf(i);
        const number = V.numberOf(i) >= 0 && r.name === 'iw_envp_record' ? ` ${V.numberOf(i)}` : '';
        const cut = length < r.size ? `, cut after ${length} of ${r.size} bytes` : '';
        return `${r.name}${number} record${cut} · at ${at}`;
      }
      case 'text': return `text "${text()}"`;
      case 'name': return `data-file name "${text()}"`;
      case 'points': return `${V.detailOf(i) === 0 ? 'attack' : 'release'} points, ${V.valueOf(i)} counted · at ${at}, ${spans}`;
      case 'partial': return `a point cut by the end of the file after ${length} bytes · at ${at}`;
      case 'skip': return `${V.count(length)} of ${V.count(V.valueOf(i))} bytes passed over · at ${at}`;
      case 'stop': return `${V.page.tables.stops[V.detailOf(i)]} · at ${at}`;
      default: return k;
    }
  };

  // The chunks around node i, outermost first, as a short path ("PROG 0100:0001 › PTCH ...").
  V.nodePath = (bank, i) => {
    const names = [];
    for (let p = i; p > 0; p = V.parentOf(p)) {
      const k = V.kindName(p);
      if (k === 'chunk' || k === 'unknown') {
        const number = V.numberOf(p) >= 0 ? ` ${V.hex(V.numberOf(p), 2)}` : '';
        names.unshift(`${V.printable(V.nameOf(V.blockIdOf(p)))}${number}`);
      }
    }
    return names.join(' › ');
  };

  V.describeByte = (bank, b) => {
    const { node, mark } = V.classify(b);
    const k = V.kindName(node);
    const base = V.offsetOf(node);
    const rel = b - base;
    const tables = V.page.tables;
    let what;
    if (mark === 'header') {
      const f = tables.header.fields.find((x) => rel >= x.offset && rel < x.offset + x.width);
      const owner = k === 'file' ? 'the file header' : `the ${V.printable(V.nameOf(V.blockIdOf(node)))} chunk header`;
      what = `${owner}, ${f.key} = ${V.fieldText(f, V.fieldValue(bank, f, base, V.headerOf(node)))}`;
    } else if (k === 'record') {
      const r = V.recordOf(node);
      const f = r.fields.find((x) => rel >= x.offset && rel < x.offset + x.width);
      what = `${r.name} record, ${V.fieldName(f)} = ${V.fieldText(f, V.fieldValue(bank, f, base, V.lengthOf(node)))}`;
    } else if (k === 'points') {
      const size = tables.point.size;
      const p = Math.floor(rel / size);
      const f = tables.point.fields.find((x) => rel % size >= x.offset && rel % size < x.offset + x.width);
      what = `${V.detailOf(node) === 0 ? 'attack' : 'release'} point ${p}, ${f.key} = ${V.fieldText(f, V.fieldValue(bank, f, base + p * size, size))}`;
    } else if (mark === 'behind') {
      what = 'behind the chunks the reported size holds';
    } else {
      what = V.nodeLabel(bank, node);
    }
    return `byte ${b} (${V.hex(b, 8)}) = ${V.hex(bank.bytes[b], 2)}: ${what}`;
  };

  // ---- Messages ----

  V.tell = (text, error) => {
    const message = V.$('message');
    message.textContent = text;
    message.classList.toggle('error', !!error);
  };

  // The progress line of a long step: shown with what is being done and how far it has got
  // (a fraction, or null where that is not known), hidden by progress(null).
  V.progress = (what, fraction = null) => {
    const line = V.$('progress');
    line.hidden = what === null;
    if (what === null) return;
    V.$('progress-text').textContent = what;
    const bar = V.$('progress-bar');
    if (fraction === null) bar.removeAttribute('value');
    else bar.value = fraction;
  };
})();
