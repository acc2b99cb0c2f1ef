// The page over the program's module: the bank is held here, as the bytes of the file opened,
// and handed to the module as its walk reads them. Everything the page tells of the bank comes
// from the module: the nodes of the walk, the tables of the records' fields, the text dump, the
// document, the check's lines, the builder's bank and refusals, the repair. The page draws only
// what is in view, so a bank of any size scrolls as one of a few bytes.
'use strict';

(() => {
  const ROW = 18;               // px, of a row of the tree, the hex view and the texts
  const SPACE = 4000000;        // px, the most a scrolled list is made tall; longer ones are scaled
  const BYTES_PER_ROW = 16;
  const NODE_BYTES = 40;        // a node as the module lays it out
  const LARGEST_DOCUMENT_BANK = 64 * 1024 * 1024;  // the largest bank whose whole document is made

  const page = {
    module: null,
    tables: null,
    kinds: {},                  // a kind's name to its number
    name: '',
    bytes: new Uint8Array(0),
    view: new DataView(new ArrayBuffer(0)),
    edited: false,
    nodes: null,
    rows: [],                   // the rows of the tree in view order
    expanded: new Set(),        // nodes open in the tree, by their number
    selectedRow: -1,
    selection: null,            // [from, to) of the bytes marked
    findings: [],
    texts: {},                  // the dump and the document, made when first shown
    repaired: null,
    channels: [[], []],
    editing: null,
  };

  const $ = (id) => document.getElementById(id);
  const escapeHtml = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));

  // ---- The module ----

  function concat(pieces) {
    let length = 0;
    for (const p of pieces) length += p.length;
    const all = new Uint8Array(length);
    let at = 0;
    for (const p of pieces) {
      all.set(p, at);
      at += p.length;
    }
    return all;
  }

  // Calls the module's function name with args (strings are passed as C strings); returns its
  // status and what it wrote to each channel.
  function call(name, ...args) {
    const m = page.module;
    const held = [];
    const cArgs = args.map((a) => {
      if (typeof a !== 'string') return a;
      const size = m.lengthBytesUTF8(a) + 1;
      const p = m._malloc(size);
      m.stringToUTF8(a, p, size);
      held.push(p);
      return p;
    });
    page.channels = [[], []];
    let status;
    try {
      status = m['_' + name](...cArgs);
    } finally {
      for (const p of held) m._free(p);
    }
    return { status, out: concat(page.channels[0]), err: concat(page.channels[1]) };
  }

  const decoder = new TextDecoder('utf-8');
  const textOf = (bytes) => decoder.decode(bytes);

  function startModule(m) {
    page.module = m;
    m.velmidorRead = (to, offset, count) => {
      const from = Math.min(offset, page.bytes.length);
      const n = Math.min(count, page.bytes.length - from);
      m.HEAPU8.set(page.bytes.subarray(from, from + n), to);
      return n;
    };
    m.velmidorWrite = (channel, from, count) => { page.channels[channel].push(m.HEAPU8.slice(from, from + count)); };
    page.tables = JSON.parse(m.UTF8ToString(m._velmidor_tables()));
    page.tables.kinds.forEach((name, i) => { page.kinds[name] = i; });
    document.body.dataset.state = 'idle';
  }

  // ---- Messages ----

  function tell(text, error) {
    const message = $('message');
    message.textContent = text;
    message.classList.toggle('error', !!error);
  }

  // ---- Opening a bank ----

  async function openFile(file) {
    document.body.dataset.state = 'busy';
    const started = performance.now();
    let buffer;
    try {
      buffer = await file.arrayBuffer();
    } catch (e) {
      tell(`velmidor: cannot read '${file.name}': ${e.message}`, true);
      document.body.dataset.state = 'idle';
      return;
    }
    page.name = file.name;
    page.edited = false;
    $('download-bank').disabled = true;
    page.expanded = new Set([0]);
    show(new Uint8Array(buffer), started);
  }

  // Walks the bank and shows it: the tree and the bytes first, then the findings.
  function show(bytes, started) {
    page.bytes = bytes;
    page.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    page.texts = {};
    page.repaired = null;
    $('download-repair').disabled = true;
    $('repair-lines').textContent = '';
    $('file-name').textContent = `${page.name}, ${bytes.length.toLocaleString('en')} bytes`;
    readNodes();
    page.selection = null;
    buildRows();
    drawTree();
    sizeHex();
    drawHex();
    document.body.dataset.shownIn = String(Math.round(performance.now() - started));
    document.body.dataset.opened = String(Number(document.body.dataset.opened || 0) + 1);
    document.body.dataset.state = 'shown';
    setTimeout(() => {
      check();
      const tab = document.querySelector('[role="tab"][aria-selected="true"]');
      if (tab.id === 'tab-dump' || tab.id === 'tab-json') showText(tab.id === 'tab-dump' ? 'dump' : 'json');
      document.body.dataset.readyIn = String(Math.round(performance.now() - started));
      document.body.dataset.state = 'ready';
    }, 0);
  }

  function readNodes() {
    const m = page.module;
    const count = m._velmidor_outline(page.bytes.length);
    const view = new DataView(m.HEAPU8.buffer, m._velmidor_nodes(), count * NODE_BYTES);
    const n = {
      count,
      offset: new Float64Array(count), length: new Float64Array(count), parent: new Int32Array(count),
      blockId: new Uint32Array(count), value: new Int32Array(count), index: new Int32Array(count),
      kind: new Uint8Array(count), record: new Uint8Array(count), header: new Uint8Array(count), detail: new Uint8Array(count),
      first: new Int32Array(count).fill(-1), next: new Int32Array(count).fill(-1),
    };
    const last = new Int32Array(count).fill(-1);
    for (let i = 0; i < count; ++i) {
      const at = i * NODE_BYTES;
      n.offset[i] = view.getFloat64(at, true);
      n.length[i] = view.getFloat64(at + 8, true);
      n.parent[i] = view.getInt32(at + 16, true);
      n.blockId[i] = view.getUint32(at + 20, true);
      n.value[i] = view.getInt32(at + 24, true);
      n.index[i] = view.getInt32(at + 28, true);
      n.kind[i] = view.getUint8(at + 32);
      n.record[i] = view.getUint8(at + 33);
      n.header[i] = view.getUint8(at + 34);
      n.detail[i] = view.getUint8(at + 35);
      const p = n.parent[i];
      if (p >= 0) {
        if (last[p] < 0) n.first[p] = i;
        else n.next[last[p]] = i;
        last[p] = i;
      }
    }
    page.nodes = n;
  }

  // ---- What a node and a field are ----

  const nameOf = (id) => String.fromCharCode(id & 255, (id >>> 8) & 255, (id >>> 16) & 255, id >>> 24);
  const hex = (v, digits) => (v >>> 0).toString(16).toUpperCase().padStart(digits, '0');
  const latin1 = (bytes) => { let s = ''; for (const b of bytes) s += String.fromCharCode(b); return s; };
  const printable = (s) => s.replace(/[\x00-\x1f\x7f-\x9f]/g, (c) => '\\x' + hex(c.charCodeAt(0), 2));

  function recordOf(i) { return page.tables.records[page.nodes.record[i]]; }

  // The value of a field of the record at base, of which present bytes are in the file; null
  // where its bytes are not all there.
  function fieldValue(field, base, present) {
    if (field.offset + field.width > present) return null;
    const v = page.view;
    const at = base + field.offset;
    switch (field.type) {
      case 'int': return v.getInt16(at, true);
      case 'word': return v.getUint16(at, true);
      case 'dword': return v.getUint32(at, true);
      case 'long': return v.getInt32(at, true);
      case 'name': return nameOf(v.getUint32(at, true));
      default: return v.getUint8(at);
    }
  }

  function fieldText(field, value) {
    if (value === null) return '(not in the file)';
    if (typeof value === 'string') return `"${printable(value)}"`;
    return `${value} (${hex(value & (field.width === 4 ? 0xFFFFFFFF : field.width === 2 ? 0xFFFF : 0xFF), field.width * 2)})`;
  }

  // The record node a chunk node holds first, or -1.
  function recordIn(i) {
    const n = page.nodes;
    for (let c = n.first[i]; c >= 0; c = n.next[c]) if (n.kind[c] === page.kinds.record) return c;
    return -1;
  }

  // A record's id and counts, as its chunk's row shows them.
  function recordSummary(r) {
    if (r < 0) return '';
    const n = page.nodes;
    const parts = [];
    const fields = recordOf(r).fields;
    const value = (key) => {
      const f = fields.find((x) => x.key === key);
      return f ? fieldValue(f, n.offset[r], n.length[r]) : null;
    };
    const major = value('id/major');
    const minor = value('id/minor');
    if (major !== null && minor !== null) parts.push(`${hex(major & 0xFFFF, 4)}:${hex(minor & 0xFFFF, 4)}`);
    for (const f of fields) {
      if (!f.count) continue;
      const v = fieldValue(f, n.offset[r], n.length[r]);
      if (v !== null) parts.push(`${f.key.split('/').pop()} ${v}`);
    }
    return parts.join(' · ');
  }

  function nodeLabel(i) {
    const n = page.nodes;
    const k = page.tables.kinds[n.kind[i]];
    const at = n.offset[i];
    const spans = `${n.length[i].toLocaleString('en')} bytes`;
    switch (k) {
      case 'file': return `FFFF file, reported size ${n.value[i]} · ${spans}`;
      case 'chunk': {
        const number = n.index[i] >= 0 ? ` ${hex(n.index[i], 2)}` : '';
        const summary = recordSummary(recordIn(i));
        return `${nameOf(n.blockId[i])}${number}${summary ? '  ' + summary : ''} · at ${at}, size ${n.value[i]}`;
      }
      case 'unknown': return `${printable(nameOf(n.blockId[i]))} (unknown) · at ${at}, size ${n.value[i]}`;
      case 'unexpected':
        return `${printable(nameOf(n.blockId[i]))} where a ${page.tables.nested[n.detail[i]]} chunk was expected · at ${at}`;
      case 'record': {
        const r = recordOf(i);
        const number = n.index[i] >= 0 && r.name === 'iw_envp_record' ? ` ${n.index[i]}` : '';
        const cut = n.length[i] < r.size ? `, cut after ${n.length[i]} of ${r.size} bytes` : '';
        return `${r.name}${number} record${cut} · at ${at}`;
      }
      case 'text': return `text "${printable(latin1(page.bytes.subarray(at, at + n.length[i])))}"`;
      case 'name': return `data-file name "${printable(latin1(page.bytes.subarray(at, at + n.length[i])))}"`;
      case 'points': return `${n.detail[i] === 0 ? 'attack' : 'release'} points, ${n.value[i]} counted · at ${at}, ${spans}`;
      case 'partial': return `a point cut by the end of the file after ${n.length[i]} bytes · at ${at}`;
      case 'skip': return `${n.length[i].toLocaleString('en')} of ${n.value[i].toLocaleString('en')} bytes passed over · at ${at}`;
      case 'stop': return `${page.tables.stops[n.detail[i]]} · at ${at}`;
      default: return k;
    }
  }

  // ---- The tree ----

  // A row: a node (field -1), or a field of a record node.
  function childrenOf(i) {
    const n = page.nodes;
    const list = [];
    if (n.kind[i] === page.kinds.record) recordOf(i).fields.forEach((f, fi) => list.push({ node: i, field: fi }));
    for (let c = n.first[i]; c >= 0; c = n.next[c]) list.push({ node: c, field: -1 });
    return list;
  }
  function hasChildren(i) {
    const n = page.nodes;
    return n.first[i] >= 0 || n.kind[i] === page.kinds.record;
  }

  function buildRows() {
    const rows = [];
    const visit = (row, depth) => {
      row.depth = depth;
      rows.push(row);
      if (row.field < 0 && page.expanded.has(row.node)) for (const child of childrenOf(row.node)) visit(child, depth + 1);
    };
    if (page.nodes.count > 0) visit({ node: 0, field: -1 }, 0);
    page.rows = rows;
  }

  function rowLabel(row) {
    const n = page.nodes;
    if (row.field < 0) return escapeHtml(nodeLabel(row.node));
    const f = recordOf(row.node).fields[row.field];
    return `<span class="field">${escapeHtml(f.key.replace(/\//g, '.'))}</span> = ${escapeHtml(fieldText(f, fieldValue(f, n.offset[row.node], n.length[row.node])))}`;
  }

  function drawTree() {
    const tree = $('tree');
    $('tree-space').style.height = `${page.rows.length * ROW}px`;
    const first = Math.max(0, Math.floor(tree.scrollTop / ROW) - 5);
    const last = Math.min(page.rows.length, first + Math.ceil(tree.clientHeight / ROW) + 10);
    let html = '';
    for (let r = first; r < last; ++r) {
      const row = page.rows[r];
      const open = row.field < 0 && hasChildren(row.node);
      const expanded = open && page.expanded.has(row.node);
      const toggle = open ? (expanded ? '▾' : '▸') : ' ';
      const aria = `role="treeitem" aria-level="${row.depth + 1}" aria-selected="${r === page.selectedRow}"` +
        (open ? ` aria-expanded="${expanded}"` : '');
      html += `<div class="row" id="row-${r}" data-row="${r}" ${aria}>` +
        `<span class="toggle">${toggle}</span>${rowLabel(row)}</div>`;
    }
    const rows = $('tree-rows');
    rows.style.top = `${first * ROW}px`;
    rows.innerHTML = html;
    // Indented through the style object: the page's policy allows no style attribute in its markup.
    for (const element of rows.children) element.style.paddingLeft = `${page.rows[Number(element.dataset.row)].depth * 16 + 4}px`;
    if (page.selectedRow >= 0) tree.setAttribute('aria-activedescendant', `row-${page.selectedRow}`);
    else tree.removeAttribute('aria-activedescendant');
    if (page.editing && page.editing.row >= first && page.editing.row < last) placeEditor();
  }

  function scrollTreeTo(r) {
    const tree = $('tree');
    const top = r * ROW;
    if (top < tree.scrollTop || top + ROW > tree.scrollTop + tree.clientHeight) tree.scrollTop = top - tree.clientHeight / 2;
  }

  // The bytes a row stands for.
  function rangeOf(row) {
    const n = page.nodes;
    if (row.field < 0) return [n.offset[row.node], n.offset[row.node] + n.length[row.node]];
    const f = recordOf(row.node).fields[row.field];
    const from = n.offset[row.node] + f.offset;
    return [from, Math.min(from + f.width, n.offset[row.node] + n.length[row.node])];
  }

  function selectRow(r, scrollHex = true) {
    if (r < 0 || r >= page.rows.length) return;
    page.selectedRow = r;
    page.selection = rangeOf(page.rows[r]);
    scrollTreeTo(r);
    drawTree();
    if (scrollHex && page.selection[1] > page.selection[0]) scrollHexTo(page.selection[0]);
    drawHex();
  }

  function toggle(r, open) {
    const row = page.rows[r];
    if (!row || row.field >= 0 || !hasChildren(row.node)) return false;
    const isOpen = page.expanded.has(row.node);
    if (open === isOpen) return false;
    if (isOpen) page.expanded.delete(row.node);
    else page.expanded.add(row.node);
    buildRows();
    drawTree();
    return true;
  }

  // Opens the nodes around node i and selects its row.
  function revealNode(i) {
    const n = page.nodes;
    for (let p = n.parent[i]; p >= 0; p = n.parent[p]) page.expanded.add(p);
    buildRows();
    const r = page.rows.findIndex((row) => row.node === i && row.field < 0);
    if (r >= 0) {
      page.selectedRow = r;
      scrollTreeTo(r);
    }
    drawTree();
  }

  function onTreeKey(e) {
    if (page.editing) return;
    if (page.selectedRow < 0 && page.rows.length && e.key.startsWith('Arrow')) {
      selectRow(0);
      e.preventDefault();
      return;
    }
    const r = page.selectedRow;
    const row = page.rows[r];
    const n = page.nodes;
    switch (e.key) {
      case 'ArrowDown': selectRow(Math.min(r + 1, page.rows.length - 1)); break;
      case 'ArrowUp': selectRow(Math.max(r - 1, 0)); break;
      case 'Home': selectRow(0); break;
      case 'End': selectRow(page.rows.length - 1); break;
      case 'ArrowRight':
        if (row && !toggle(r, true) && row.field < 0 && hasChildren(row.node)) selectRow(r + 1);
        break;
      case 'ArrowLeft':
        if (row && !toggle(r, false)) {
          const parent = row.field >= 0 ? row.node : n.parent[row.node];
          const p = page.rows.findIndex((x) => x.node === parent && x.field < 0);
          if (p >= 0) selectRow(p);
        }
        break;
      case 'Enter':
        if (row && editable(row)) startEdit(r);
        else toggle(r, !(row && page.expanded.has(row.node)));
        break;
      case ' ': toggle(r, !(row && page.expanded.has(row.node))); break;
      default: return;
    }
    e.preventDefault();
  }

  // ---- Editing ----

  function editable(row) {
    const k = page.tables.kinds[page.nodes.kind[row.node]];
    if (row.field >= 0) return true;
    return k === 'text' || k === 'name';
  }

  function startEdit(r) {
    const row = page.rows[r];
    const n = page.nodes;
    let value;
    if (row.field >= 0) {
      const f = recordOf(row.node).fields[row.field];
      const v = fieldValue(f, n.offset[row.node], n.length[row.node]);
      value = v === null ? '' : String(v);
    } else {
      const text = latin1(page.bytes.subarray(n.offset[row.node], n.offset[row.node] + n.length[row.node]));
      const nul = text.indexOf('\0');
      value = nul >= 0 ? text.slice(0, nul) : text;
    }
    page.editing = { row: r, value };
    selectRow(r);
    placeEditor();
  }

  function placeEditor() {
    const e = page.editing;
    const element = $(`row-${e.row}`);
    if (!element) return;
    const input = document.createElement('input');
    input.id = 'editor';
    input.value = e.value;
    input.setAttribute('aria-label', 'The new value');
    input.addEventListener('keydown', (ev) => {
      ev.stopPropagation();
      if (ev.key === 'Enter') commitEdit(input.value);
      else if (ev.key === 'Escape') {
        page.editing = null;
        drawTree();
        $('tree').focus();
      }
    });
    input.addEventListener('input', () => { e.value = input.value; });
    const row = page.rows[e.row];
    if (row.field >= 0) {
      element.lastChild.replaceWith(document.createTextNode(' = '));
      element.appendChild(input);
    } else {
      element.textContent = '';
      element.append(document.createTextNode(page.tables.kinds[page.nodes.kind[row.node]] === 'text' ? 'text ' : 'data-file name '), input);
    }
    input.focus();
  }

  // Has the module write the bank with the value edited, as --build writes it from the
  // document edited the same way; a value the builder refuses leaves the bank as it was.
  function commitEdit(typed) {
    const e = page.editing;
    page.editing = null;
    if (page.bytes.length > LARGEST_DOCUMENT_BANK) {
      tell(`${page.name}: the page edits a bank through its whole document, which it makes for banks of up to 64 MiB: ` +
        'velmidor --json and --build edit one of any size', true);
      drawTree();
      return;
    }
    const row = page.rows[e.row];
    const n = page.nodes;
    let offset;
    let path;
    let value;
    let resized = 0;
    if (row.field >= 0) {
      offset = n.offset[row.node];
      path = recordOf(row.node).fields[row.field].key;
      value = typed.trim();
    } else {
      offset = n.offset[n.parent[row.node]];
      path = page.tables.kinds[n.kind[row.node]];
      const text = latin1(page.bytes.subarray(n.offset[row.node], n.offset[row.node] + n.length[row.node]));
      const nul = text.indexOf('\0');
      value = JSON.stringify(typed + (nul >= 0 ? text.slice(nul) : ''));
      resized = 1;
    }
    const result = call('velmidor_edit', page.name, offset, path, value, resized);
    const lines = textOf(result.err).trim();
    if (result.status !== 0) {
      tell(result.status === 3 ? `No value ${path} at ${offset} in the document of the bank` : lines, true);
      drawTree();
      $('tree').focus();
      return;
    }
    const keep = { expanded: [...page.expanded].map((i) => [n.offset[i], n.kind[i]]), row: [n.offset[row.node], n.kind[row.node], row.field] };
    page.edited = true;
    $('download-bank').disabled = false;
    show(result.out, performance.now());
    // The same nodes open and the same row selected, in the bank as it is now.
    const found = (o, k) => {
      const m = page.nodes;
      for (let i = 0; i < m.count; ++i) if (m.offset[i] === o && m.kind[i] === k) return i;
      return -1;
    };
    page.expanded = new Set(keep.expanded.map(([o, k]) => found(o, k)).filter((i) => i >= 0));
    page.expanded.add(0);
    buildRows();
    const node = found(keep.row[0], keep.row[1]);
    const r = page.rows.findIndex((x) => x.node === node && x.field === keep.row[2]);
    if (r >= 0) selectRow(r);
    else drawTree();
    tell(`${page.name}: ${path.replace(/\//g, '.')} at ${offset} written as ${typed}; the bank is the one velmidor --build writes` +
      (lines ? `\n${lines}` : ''), false);
    $('tree').focus();
  }

  // ---- The bytes ----

  function hexGeometry() {
    const hexView = $('hex');
    const total = Math.max(1, Math.ceil(page.bytes.length / BYTES_PER_ROW));
    const inView = Math.max(1, Math.floor(hexView.clientHeight / ROW));
    const full = total * ROW;
    return { hexView, total, inView, scaled: full > SPACE, space: Math.min(full, SPACE) };
  }

  function sizeHex() {
    const g = hexGeometry();
    $('hex-space').style.height = `${g.space}px`;
    g.hexView.scrollTop = 0;
  }

  function firstHexRow(g) {
    if (!g.scaled) return Math.floor(g.hexView.scrollTop / ROW);
    const span = Math.max(1, g.space - g.hexView.clientHeight);
    return Math.round((g.hexView.scrollTop / span) * Math.max(0, g.total - g.inView));
  }

  function scrollHexTo(offset) {
    const g = hexGeometry();
    const row = Math.floor(offset / BYTES_PER_ROW);
    const first = firstHexRow(g);
    if (row >= first && row < first + g.inView) return;
    const target = Math.max(0, row - Math.floor(g.inView / 2));
    if (!g.scaled) g.hexView.scrollTop = target * ROW;
    else g.hexView.scrollTop = (target / Math.max(1, g.total - g.inView)) * Math.max(1, g.space - g.hexView.clientHeight);
  }

  // The deepest node that holds byte b.
  function nodeAt(b) {
    const n = page.nodes;
    let lo = 0;
    let hi = n.count - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (n.offset[mid] <= b) lo = mid;
      else hi = mid - 1;
    }
    let i = lo;
    while (i > 0 && !(b >= n.offset[i] && b < n.offset[i] + n.length[i])) i = n.parent[i];
    return Math.max(i, 0);
  }

  // What byte b is: its node and the kind its mark shows.
  function classify(b) {
    const i = nodeAt(b);
    const n = page.nodes;
    const k = page.tables.kinds[n.kind[i]];
    const inHeader = b < n.offset[i] + n.header[i];
    switch (k) {
      case 'file': return { node: i, mark: b < n.header[i] ? 'header' : 'behind' };
      case 'chunk': return { node: i, mark: inHeader ? 'header' : 'skip' };
      case 'unknown':
      case 'unexpected': return { node: i, mark: inHeader ? 'header' : 'unknown' };
      default: return { node: i, mark: k === 'name' ? 'text' : k };
    }
  }

  function drawHex() {
    const g = hexGeometry();
    const first = firstHexRow(g);
    const last = Math.min(g.total, first + g.inView + 2);
    const sel = page.selection;
    const bytes = page.bytes;
    let html = '';
    for (let r = first; r < last; ++r) {
      const start = r * BYTES_PER_ROW;
      let cells = '';
      let chars = '';
      for (let c = 0; c < BYTES_PER_ROW; ++c) {
        const b = start + c;
        if (c === 8) cells += '<span class="gap"></span>';
        if (b >= bytes.length) {
          cells += '<span>  </span>';
          continue;
        }
        const { mark } = classify(b);
        const marked = sel && b >= sel[0] && b < sel[1] ? ' sel' : '';
        cells += `<span class="k-${mark}${marked}" data-o="${b}">${hex(bytes[b], 2)}</span>`;
        chars += bytes[b] >= 0x20 && bytes[b] < 0x7f ? escapeHtml(String.fromCharCode(bytes[b])) : '.';
      }
      html += `<div class="row"><span class="offset">${hex(start, 8)}</span>${cells}<span class="gap"></span>${chars}</div>`;
    }
    const rows = $('hex-rows');
    rows.style.top = `${g.scaled ? g.hexView.scrollTop : first * ROW}px`;
    rows.innerHTML = html;
  }

  function describeByte(b) {
    const { node, mark } = classify(b);
    const n = page.nodes;
    const k = page.tables.kinds[n.kind[node]];
    const rel = b - n.offset[node];
    let what;
    if (mark === 'header') {
      const f = page.tables.header.fields.find((x) => rel >= x.offset && rel < x.offset + x.width);
      const owner = k === 'file' ? 'the file header' : `the ${printable(nameOf(n.blockId[node]))} chunk header`;
      what = `${owner}, ${f.key} = ${fieldText(f, fieldValue(f, n.offset[node], n.header[node]))}`;
    } else if (k === 'record') {
      const r = recordOf(node);
      const f = r.fields.find((x) => rel >= x.offset && rel < x.offset + x.width);
      what = `${r.name} record, ${f.key.replace(/\//g, '.')} = ${fieldText(f, fieldValue(f, n.offset[node], n.length[node]))}`;
    } else if (k === 'points') {
      const p = Math.floor(rel / page.tables.point.size);
      const base = n.offset[node] + p * page.tables.point.size;
      const f = page.tables.point.fields.find((x) => rel % page.tables.point.size >= x.offset && rel % page.tables.point.size < x.offset + x.width);
      what = `${n.detail[node] === 0 ? 'attack' : 'release'} point ${p}, ${f.key} = ${fieldText(f, fieldValue(f, base, page.tables.point.size))}`;
    } else if (mark === 'behind') {
      what = 'behind the chunks the reported size holds';
    } else {
      what = nodeLabel(node);
    }
    return `byte ${b} (${hex(b, 8)}) = ${hex(page.bytes[b], 2)}: ${what}`;
  }

  // ---- Findings ----

  function check() {
    const result = call('velmidor_tell', 2, page.name);
    const text = textOf(result.out);
    const lines = text.split('\n').filter((l) => l.length > 0);
    const list = $('findings');
    list.textContent = '';
    page.findings = lines.map((line) => {
      const m = /:(\d+): (error|warning): /.exec(line.startsWith(page.name) ? line.slice(page.name.length) : line);
      return { line, offset: m ? Number(m[1]) : -1, kind: m ? m[2] : 'ok' };
    });
    page.findings.forEach((f, i) => {
      const item = document.createElement('li');
      item.className = f.kind;
      if (f.offset >= 0) {
        const a = document.createElement('a');
        a.href = '#';
        a.dataset.finding = String(i);
        a.textContent = f.line;
        item.append(a);
      } else {
        item.textContent = f.line;
      }
      list.append(item);
    });
    $('tab-findings').textContent = `Findings (${page.findings.filter((f) => f.offset >= 0).length})`;
    // A bank that is no FFF file, or one the walk cannot begin, is told by the check's own line.
    const fatal = page.findings.find((f) => f.offset >= 0 && f.kind === 'error' && / not an FFF file| ends inside its header/.test(f.line));
    if (fatal) tell(fatal.line, true);
    else if (!page.edited) tell(lines.length === 1 && page.findings[0].kind === 'ok' ? lines[0] : `${page.name}: ${lines.length} findings`, false);
  }

  function goToFinding(i) {
    const f = page.findings[i];
    const size = page.bytes.length;
    const b = Math.min(f.offset, Math.max(0, size - 1));
    page.selection = f.offset < size ? [f.offset, f.offset + 1] : null;
    revealNode(nodeAt(b));
    scrollHexTo(b);
    drawHex();
    $('byte-info').textContent = f.offset < size ? describeByte(f.offset) : `byte ${f.offset}: the end of the file`;
  }

  // ---- The dump and the document ----

  function textView(which) {
    const view = $(which);
    const t = page.texts[which];
    const rows = view.querySelector('.text-rows');
    const space = view.querySelector('.text-space');
    if (!t) return;
    if (t.lines.length <= 4000) {
      space.style.height = '0px';
      rows.style.position = 'static';
      rows.textContent = t.text;
      return;
    }
    rows.style.position = 'absolute';
    space.style.height = `${Math.min(t.lines.length * ROW, SPACE)}px`;
    const scaled = t.lines.length * ROW > SPACE;
    const inView = Math.ceil(view.clientHeight / ROW) + 2;
    const first = scaled
      ? Math.round((view.scrollTop / Math.max(1, SPACE - view.clientHeight)) * Math.max(0, t.lines.length - inView))
      : Math.floor(view.scrollTop / ROW);
    rows.style.top = `${scaled ? view.scrollTop : first * ROW}px`;
    rows.textContent = t.lines.slice(first, first + inView).join('\n');
  }

  function showText(which) {
    if (which === 'json' && page.bytes.length > LARGEST_DOCUMENT_BANK) {
      page.texts.json = null;
      $('download-json').disabled = true;
      $('json').querySelector('.text-rows').textContent =
        `The document of a bank of ${page.bytes.length.toLocaleString('en')} bytes is not made here: velmidor --json writes it.`;
      return;
    }
    $('download-json').disabled = false;
    if (!page.texts[which] && page.nodes) {
      const result = call('velmidor_tell', which === 'dump' ? 0 : 1, page.name);
      const text = textOf(result.out);
      // The document is one line: shown in pieces of a width to read.
      const lines = which === 'dump' ? text.split('\n') : text.match(/[^]{1,160}/g) || [];
      page.texts[which] = { bytes: result.out, text, lines };
    }
    textView(which);
  }

  // ---- Downloads ----

  function download(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function repair() {
    const result = call('velmidor_repair', page.name);
    const lines = textOf(result.err);
    if (result.status === 0) {
      page.repaired = result.out;
      $('download-repair').disabled = false;
      $('repair-lines').textContent = lines || `${page.name}: nothing to repair, the bank comes back as it is`;
    } else {
      page.repaired = null;
      $('download-repair').disabled = true;
      $('repair-lines').textContent = lines;
    }
  }

  // ---- Wiring ----

  function selectTab(tab) {
    for (const t of document.querySelectorAll('[role="tab"]')) {
      const on = t === tab;
      t.setAttribute('aria-selected', String(on));
      $(t.getAttribute('aria-controls')).hidden = !on;
    }
    if (tab.id === 'tab-dump') showText('dump');
    if (tab.id === 'tab-json') showText('json');
  }

  function wire() {
    $('open').addEventListener('change', (e) => {
      const file = e.target.files[0];
      if (file) openFile(file);
      e.target.value = '';
    });
    document.addEventListener('dragover', (e) => {
      e.preventDefault();
      document.body.classList.add('dropping');
    });
    document.addEventListener('dragleave', (e) => {
      if (e.target === document.documentElement || e.target === document.body) document.body.classList.remove('dropping');
    });
    document.addEventListener('drop', (e) => {
      e.preventDefault();
      document.body.classList.remove('dropping');
      const file = e.dataTransfer.files[0];
      if (file) openFile(file);
    });
    const tree = $('tree');
    tree.addEventListener('scroll', () => requestAnimationFrame(drawTree));
    tree.addEventListener('keydown', onTreeKey);
    tree.addEventListener('click', (e) => {
      const element = e.target.closest('.row');
      if (!element || e.target.tagName === 'INPUT') return;
      const r = Number(element.dataset.row);
      if (e.target.classList.contains('toggle')) toggle(r, !page.expanded.has(page.rows[r].node));
      selectRow(r);
      tree.focus();
    });
    tree.addEventListener('dblclick', (e) => {
      const element = e.target.closest('.row');
      if (!element) return;
      const r = Number(element.dataset.row);
      if (editable(page.rows[r])) startEdit(r);
      else toggle(r, !page.expanded.has(page.rows[r].node));
    });
    const hexView = $('hex');
    hexView.addEventListener('scroll', () => requestAnimationFrame(drawHex));
    hexView.addEventListener('mouseover', (e) => {
      const o = e.target.dataset && e.target.dataset.o;
      if (o !== undefined) $('byte-info').textContent = describeByte(Number(o));
    });
    hexView.addEventListener('click', (e) => {
      const o = e.target.dataset && e.target.dataset.o;
      if (o === undefined) return;
      const b = Number(o);
      page.selection = [b, b + 1];
      revealNode(classify(b).node);
      drawHex();
      $('byte-info').textContent = describeByte(b);
    });
    window.addEventListener('resize', () => { drawTree(); drawHex(); });
    for (const tab of document.querySelectorAll('[role="tab"]')) tab.addEventListener('click', () => selectTab(tab));
    $('findings').addEventListener('click', (e) => {
      const a = e.target.closest('a[data-finding]');
      if (!a) return;
      e.preventDefault();
      goToFinding(Number(a.dataset.finding));
    });
    for (const which of ['dump', 'json']) $(which).addEventListener('scroll', () => requestAnimationFrame(() => textView(which)));
    $('download-dump').addEventListener('click', () => { showText('dump'); download(page.texts.dump.bytes, `${page.name}.txt`); });
    $('download-json').addEventListener('click', () => { showText('json'); download(page.texts.json.bytes, `${page.name}.json`); });
    $('download-bank').addEventListener('click', () => download(page.bytes, `edited-${page.name}`));
    $('repair').addEventListener('click', repair);
    $('download-repair').addEventListener('click', () => { if (page.repaired) download(page.repaired, `repaired-${page.name}`); });
  }

  wire();
  VelmidorModule().then(startModule, (e) => tell(`velmidor: the page's module cannot start: ${e}`, true));
})();
