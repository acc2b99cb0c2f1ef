// Go to an offset, and search the bank: for bytes given in hexadecimal, for a text, or for a
// field's value across every record that has the field (`sample_ratio = 44100`). The results are
// a list of which only the rows in view exist, each leading to its bytes; next and previous
// step through them.
'use strict';

(() => {
  const V = window.Velmidor;
  const S = { list: null };
  V.search = S;
  const MOST = 100000;

  // An offset typed as decimal digits, or as hexadecimal with 0x in front, h behind, or a
  // digit from a to f in it; null where it is neither.
  S.parseOffset = (typed) => {
    const t = typed.trim().replace(/[_,\s]/g, '');
    let m = /^(?:0x|\$)([0-9a-f]+)$/i.exec(t) || /^([0-9a-f]+)h$/i.exec(t);
    if (m) return parseInt(m[1], 16);
    if (/^[0-9]+$/.test(t)) return parseInt(t, 10);
    m = /^([0-9a-f]*[a-f][0-9a-f]*)$/i.exec(t);
    return m ? parseInt(m[1], 16) : null;
  };

  function goTo() {
    const bank = V.page.bank;
    const typed = V.$('goto').value;
    if (!bank) return;
    const o = S.parseOffset(typed);
    if (o === null) {
      V.tell(`"${typed}" is no offset: type it in decimal (496), or in hexadecimal (0x1F0)`, true);
      return;
    }
    if (o >= bank.bytes.length) {
      V.tell(`Offset ${o} (${V.hex(o, 8)}) is behind the end of ${bank.name}, which holds ${V.count(bank.bytes.length)} bytes`, true);
      return;
    }
    V.select(o, o + 1, 'goto');
    V.tell(`${bank.name}: byte ${o} (${V.hex(o, 8)})`, false);
  }

  // ---- Searching ----

  // What is searched for, from what is typed: {bytes} or {fields: [[record, field]...], value},
  // or {error}.
  S.parse = (kind, typed) => {
    if (kind === 'hex') {
      const t = typed.replace(/0x/gi, '').replace(/[\s,]/g, '');
      if (!t.length || !/^[0-9a-f]*$/i.test(t) || t.length % 2) return { error: `"${typed}" is no run of bytes: type them in hexadecimal, two digits a byte (54 43 48)` };
      const bytes = new Uint8Array(t.length / 2);
      for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(t.substr(i * 2, 2), 16);
      return { bytes };
    }
    if (kind === 'text') {
      if (!typed.length) return { error: 'Type the text to search for' };
      const bytes = new Uint8Array(typed.length);
      for (let i = 0; i < typed.length; ++i) {
        const c = typed.charCodeAt(i);
        if (c > 255) return { error: `"${typed[i]}" is no byte: the texts of a bank are searched byte for byte, as Latin-1` };
        bytes[i] = c;
      }
      return { bytes };
    }
    const m = /^\s*([A-Za-z_][\w./]*)\s*(?:=|==)\s*(\S+)\s*$/.exec(typed);
    if (!m) return { error: `"${typed}" is no field and value: type them as sample_ratio = 44100` };
    const key = m[1].replace(/\./g, '/');
    const value = S.parseNumber(m[2]);
    if (value === null) return { error: `"${m[2]}" is no number: type it in decimal (44100, -1) or hexadecimal (0xAC44)` };
    const fields = [];
    V.page.tables.records.forEach((r, ri) => r.fields.forEach((f, fi) => {
      if (f.key === key || f.key.endsWith('/' + key)) fields.push([ri, fi]);
    }));
    if (!fields.length) return { error: `No record has a field ${m[1]}` };
    return { fields, value, key: m[1] };
  };

  S.parseNumber = (t) => {
    if (/^-?[0-9]+$/.test(t)) return parseInt(t, 10);
    const m = /^(-?)0x([0-9a-f]+)$/i.exec(t);
    return m ? (m[1] ? -1 : 1) * parseInt(m[2], 16) : null;
  };

  // The results: offsets, lengths, and the record node and field of each that is a field's.
  function results() {
    return { count: 0, offsets: new Float64Array(1024), lengths: new Float64Array(1024), nodes: new Int32Array(1024), fields: new Int16Array(1024), more: false };
  }
  function add(r, offset, length, node, field) {
    if (r.count === MOST) {
      r.more = true;
      return false;
    }
    if (r.count === r.offsets.length) {
      for (const key of ['offsets', 'lengths', 'nodes', 'fields']) {
        const grown = new r[key].constructor(r[key].length * 2);
        grown.set(r[key]);
        r[key] = grown;
      }
    }
    r.offsets[r.count] = offset;
    r.lengths[r.count] = length;
    r.nodes[r.count] = node;
    r.fields[r.count] = field;
    r.count += 1;
    return true;
  }

  S.find = (bank, what) => {
    const r = results();
    if (what.bytes) {
      const p = what.bytes;
      const bytes = bank.bytes;
      for (let at = bytes.indexOf(p[0]); at >= 0 && at + p.length <= bytes.length; at = bytes.indexOf(p[0], at + 1)) {
        let i = 1;
        while (i < p.length && bytes[at + i] === p[i]) ++i;
        if (i === p.length && !add(r, at, p.length, -1, -1)) break;
      }
      return r;
    }
    const wanted = new Map();  // a record's place in the tables to the fields searched in it
    for (const [ri, fi] of what.fields) wanted.set(ri, [...(wanted.get(ri) || []), fi]);
    const recordKind = V.page.kinds.record;
    const records = V.page.tables.records;
    for (let i = 0; i < V.nodes.count; ++i) {
      if (V.kindOf(i) !== recordKind) continue;
      const fields = wanted.get(V.recordIndexOf(i));
      if (!fields) continue;
      const base = V.offsetOf(i);
      const present = V.lengthOf(i);
      for (const fi of fields) {
        const f = records[V.recordIndexOf(i)].fields[fi];
        const v = V.fieldValue(bank, f, base, present);
        if (v === null) continue;
        const bits = f.width === 4 ? v >>> 0 : v & (f.width === 2 ? 0xFFFF : 0xFF);
        if ((v === what.value || bits === what.value) && !add(r, base + f.offset, f.width, i, fi)) return r;
      }
    }
    return r;
  };

  function label(bank, r, i) {
    const at = r.offsets[i];
    if (r.fields[i] >= 0) {
      const node = r.nodes[i];
      const f = V.recordOf(node).fields[r.fields[i]];
      const path = V.nodePath(bank, node);
      return `${path ? path + ' › ' : ''}${V.recordOf(node).name} record at ${V.offsetOf(node)}: ${V.fieldName(f)} = ` +
        `${V.fieldText(f, V.fieldValue(bank, f, V.offsetOf(node), V.lengthOf(node)))} · at ${at}`;
    }
    const node = V.nodeAt(at);
    const path = V.nodePath(bank, node);
    const shown = bank.bytes.subarray(at, at + Math.min(r.lengths[i], 16));
    return `at ${at} (${V.hex(at, 8)})${path ? ' in ' + path : ''}: ${[...shown].map((b) => V.hex(b, 2)).join(' ')}${r.lengths[i] > 16 ? ' …' : ''}`;
  }

  S.run = () => {
    const bank = V.page.bank;
    if (!bank) return;
    const kind = V.$('search-kind').value;
    const typed = V.$('search').value;
    const what = S.parse(kind, typed);
    if (what.error) {
      V.tell(what.error, true);
      return;
    }
    const r = S.find(bank, what);
    bank.search = { typed, kind, results: r, current: -1 };
    S.show(bank);
    V.views.selectTab(V.$('tab-results'));
    if (r.count) S.list.select(firstFrom(bank, r));
    const counted = `${V.count(r.count)} result${r.count === 1 ? '' : 's'}${r.more ? ` (the first ${V.count(MOST)}; there are more)` : ''}`;
    V.tell(`${bank.name}: ${counted} for ${kind === 'field' ? typed.trim() : kind === 'hex' ? `the bytes ${typed.trim()}` : `the text "${typed}"`}`, r.count === 0);
  };

  // The first result at the caret or behind it, or the first of all.
  function firstFrom(bank, r) {
    const caret = bank.sel ? bank.sel.caret : 0;
    for (let i = 0; i < r.count; ++i) if (r.offsets[i] >= caret) return i;
    return 0;
  }

  S.show = (bank) => {
    const s = bank.search;
    V.$('tab-results').textContent = s ? `Results (${V.count(s.results.count)})` : 'Results';
    S.list.reset();
    step(0);
  };

  function activate(i) {
    const bank = V.page.bank;
    const r = bank.search.results;
    bank.search.current = i;
    const node = r.nodes[i];
    V.select(r.offsets[i], r.offsets[i] + r.lengths[i], 'search', r.offsets[i], node >= 0 ? { node, field: r.fields[i] } : null);
    step(0);
  }

  // Moves the current result by by (0: only says where it is).
  function step(by) {
    const bank = V.page.bank;
    const s = bank && bank.search;
    const count = s ? s.results.count : 0;
    V.$('search-prev').disabled = count === 0;
    V.$('search-next').disabled = count === 0;
    V.$('search-count').textContent = !s ? '' : count === 0 ? 'none' : s.current < 0 ? `${V.count(count)}` : `${V.count(s.current + 1)} of ${V.count(count)}`;
    if (!by || !count) return;
    S.list.select(s.current < 0 ? (by > 0 ? 0 : count - 1) : (s.current + by + count) % count);
  }

  S.start = () => {
    S.list = V.itemList(V.$('results'), {
      label: 'The results of the search',
      count: () => (V.page.bank && V.page.bank.search ? V.page.bank.search.results.count : 0),
      item: (i) => {
        const bank = V.page.bank;
        return { kind: 'result', text: label(bank, bank.search.results, i) };
      },
      activate,
    });
    V.$('goto-form').addEventListener('submit', (e) => {
      e.preventDefault();
      goTo();
    });
    V.$('search-form').addEventListener('submit', (e) => {
      e.preventDefault();
      S.run();
    });
    V.$('search-next').addEventListener('click', () => step(1));
    V.$('search-prev').addEventListener('click', () => step(-1));
    V.$('search-kind').addEventListener('change', () => {
      const placeholder = { field: 'sample_ratio = 44100', text: 'a text', hex: '54 43 48' };
      V.$('search').placeholder = placeholder[V.$('search-kind').value];
    });
    document.addEventListener('keydown', (e) => {
      if (e.key === 'F3' || ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'g')) {
        e.preventDefault();
        step(e.shiftKey ? -1 : 1);
      } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'f') {
        e.preventDefault();
        V.$('search').focus();
      }
    });
  };
})();
