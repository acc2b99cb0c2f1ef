// Two banks compared: a second bank opened beside the one shown, and their differences in record
// terms, the lines of --diff, each leading to its bytes in both: in the panes for the bank shown,
// and in the bytes of the other beside the list. The two change places, each with its state.
'use strict';

(() => {
  const V = window.Velmidor;
  const C = { list: null, bytes: null, state: null };
  V.compare = C;
  const MOST = 100000;  // the differences listed; --diff tells them all
  const PER = 16;

  // The lines the module's diff writes, as far as MOST of them; its status and standard error.
  function diffLines(json) {
    const a = V.page.bank;
    const b = V.page.other;
    const lines = [];
    let carried = '';
    let more = false;
    const result = V.call('velmidor_diff', [json ? 1 : 0, a.name, b.name], [(piece) => {
      if (more) return;
      const parts = (carried + V.textOf(piece)).split('\n');
      carried = parts.pop();
      for (const line of parts) {
        if (lines.length === MOST) {
          more = true;
          V.stopReading();
          return;
        }
        lines.push(line);
      }
    }]);
    return { lines, more, status: more ? 1 : result.status, err: V.textOf(result.err).trim() };
  }

  // The bytes a side of a difference names: an element's, a value's, or the bytes told. The bank
  // shown is read through its nodes; the other through what the line says and its chunk headers.
  function span(bank, side, shown, width) {
    const at = side.offset;
    const size = bank.bytes.length;
    const clip = (n) => [Math.min(at, size), Math.min(at + Math.max(1, n), size)];
    if (side.length !== undefined) return clip(side.length);
    const tables = V.page.tables;
    if (side.what === 'chunk' || side.what === 'error') {
      if (shown) {
        const i = V.nodeAt(at);
        if (V.offsetOf(i) === at) return clip(V.lengthOf(i));
      }
      const header = tables.header;
      const sizeField = header.fields.find((f) => f.key === 'size');
      const inside = at + sizeField.offset + sizeField.width <= size ? bank.view.getInt32(at + sizeField.offset, true) : 0;
      return clip(side.what === 'chunk' ? header.size + Math.max(0, inside) : header.size);
    }
    if (side.what === 'envelope') {
      // An envelope is its record and the points behind it.
      const i = shown ? V.nodeAt(at) : -1;
      if (i >= 0 && V.offsetOf(i) === at) {
        const last = V.endOf(i) - 1;
        return clip(Math.max(V.lengthOf(i), V.offsetOf(last) + V.lengthOf(last) - at));
      }
      return clip(tables.records.find((r) => r.name === 'iw_envp_record').size);
    }
    if (typeof side.value === 'string') return clip(side.value.length);
    if (Array.isArray(side.value)) return clip(tables.point.size);
    if (shown) return clip(fieldAt(at).width);
    return clip(width || 1);
  }

  // The field, header value or point of the bank shown whose first byte is at: its width, and
  // for a record's field its node and its place in the record's fields.
  function fieldAt(at) {
    const i = V.nodeAt(at);
    const rel = at - V.offsetOf(i);
    const tables = V.page.tables;
    const k = V.kindName(i);
    if (rel < V.headerOf(i)) return { width: (tables.header.fields.find((x) => rel === x.offset) || { width: 1 }).width };
    if (k === 'points') return { width: (tables.point.fields.find((f) => rel % tables.point.size === f.offset) || { width: 1 }).width };
    if (k !== 'record') return { width: 1 };
    const field = V.recordOf(i).fields.findIndex((x) => rel === x.offset);
    return field < 0 ? { width: 1 } : { width: V.recordOf(i).fields[field].width, at: { node: i, field } };
  }

  // The differences of the bank shown and the other: the text of each, and its bytes in each.
  function compute() {
    const a = V.page.bank;
    const b = V.page.other;
    const text = diffLines(false);
    const json = text.status === 2 ? { lines: [] } : diffLines(true);
    const items = json.lines.map((line) => {
      const d = JSON.parse(line);
      const inA = d.a ? span(a, d.a, true) : null;
      const inB = d.b ? span(b, d.b, false, inA && d.a && typeof d.a.value === 'number' ? inA[1] - inA[0] : 0) : null;
      // A value of a record of the bank shown is selected in the tree as its field's row.
      const at = inA && d.diff === 'value' && typeof d.a.value === 'number' ? fieldAt(d.a.offset).at : undefined;
      return { kind: d.diff, a: inA, b: inB, at };
    });
    C.state = { lines: text.lines, items, more: text.more, status: text.status, err: text.err, current: -1 };
  }

  C.refresh = () => {
    const a = V.page.bank;
    const b = V.page.other;
    const tab = V.$('tab-compare');
    V.$('compare-swap').disabled = !b;
    V.$('compare-close').disabled = !b;
    if (!a || !b) {
      C.state = null;
      tab.textContent = 'Compare';
      V.$('compare-info').textContent = 'Open a second bank with “Compare with…” to list how it differs from this one, record by record, as velmidor --diff tells it.';
      V.$('other-info').textContent = '';
      C.list.reset();
      C.bytes.moveTo(0);
      return;
    }
    compute();
    const s = C.state;
    const n = s.lines.length;
    tab.textContent = `Compare (${V.count(n)}${s.more ? '+' : ''})`;
    V.$('compare-swap').textContent = `Show ${b.name}`;
    V.$('compare-info').textContent = s.status === 2 ? s.err
      : n === 0 ? `${a.name} (A) and ${b.name} (B) hold the same`
      : s.more ? `${a.name} (A) against ${b.name} (B): the first ${V.count(n)} differences, of more: velmidor --diff tells them all`
      : `${a.name} (A) against ${b.name} (B): ${V.count(n)} difference${n === 1 ? '' : 's'}`;
    V.$('other-info').textContent = `The bytes of ${b.name} (B)`;
    C.list.reset();
    C.bytes.moveTo(0);
    document.body.dataset.compared = String(Number(document.body.dataset.compared || 0) + 1);
  };

  // Difference i: its bytes in the bank shown selected, and in the other marked and brought into
  // view.
  function activate(i) {
    const s = C.state;
    const it = s.items[i];
    s.current = i;
    if (it.a) V.select(it.a[0], it.a[1], 'compare', it.a[0], it.at || null);
    if (it.b) {
      C.bytes.show(Math.floor(it.b[0] / PER), true);
      V.$('other-info').textContent = `${V.page.other.name} (B): ${it.b[1] - it.b[0] === 1 ? 'byte' : `${V.count(it.b[1] - it.b[0])} bytes at`} ${it.b[0]} (${V.hex(it.b[0], 8)})`;
    } else {
      C.bytes.redraw();
      V.$('other-info').textContent = `${V.page.other.name} (B): not there`;
    }
    document.body.dataset.otherSelection = it.b ? `${it.b[0]},${it.b[1]}` : '';
  }

  // The other bank's bytes, sixteen a row, those of the difference current marked.
  function drawBytes(first, last, list) {
    const b = V.page.other;
    if (!b) {
      list.rows.textContent = '';
      return;
    }
    const it = C.state && C.state.current >= 0 ? C.state.items[C.state.current] : null;
    const [from, to] = it && it.b ? it.b : [0, 0];
    const bytes = b.bytes;
    let html = '';
    for (let r = first; r < last; ++r) {
      let cells = '';
      let chars = '';
      let marked = false;
      for (let c = 0; c < PER; ++c) {
        const at = r * PER + c;
        if (at >= bytes.length) break;
        const inside = at >= from && at < to;
        if (inside !== marked) {
          cells += inside ? '<span class="sel">' : '</span>';
          marked = inside;
        }
        cells += (c ? ' ' : '') + V.hex(bytes[at], 2);
        chars += bytes[at] >= 0x20 && bytes[at] < 0x7f ? V.escapeHtml(String.fromCharCode(bytes[at])) : '.';
      }
      if (marked) cells += '</span>';
      html += `<div class="row"><span class="off">${V.hex(r * PER, 8)}</span><span class="cells">${cells}</span><span class="txt">${chars}</span></div>`;
    }
    list.rows.innerHTML = html;
  }

  // A second bank opened beside the one shown.
  async function openOther(file) {
    if (!V.page.bank) {
      V.tell('Open a bank first, then the one to compare it with', true);
      return;
    }
    if (!(await V.edit.mayLose(V.page.other, `Open ${file.name}`))) return;
    let bytes;
    try {
      bytes = await V.read(file);
    } catch (e) {
      V.progress(null);
      V.tell(`velmidor: cannot read '${file.name}': ${e.message}`, true);
      return;
    }
    V.progress(null);
    V.page.other = V.newBank(file.name, bytes);
    V.views.selectTab(V.$('tab-compare'));
    C.refresh();
    V.tell(V.$('compare-info').textContent, C.state.status === 2);
  }

  // The two banks change places: the other shown in the panes, with the state it had.
  C.swap = () => {
    const { bank, other } = V.page;
    if (!bank || !other) return;
    V.page.other = bank;
    V.showBank(other);
    C.refresh();
  };

  C.close = () => {
    if (!V.page.other) return;
    V.page.other = null;
    C.refresh();
  };

  C.start = () => {
    C.list = V.itemList(V.$('differences'), {
      label: 'The differences of the two banks',
      count: () => (C.state ? C.state.lines.length : 0),
      item: (i) => ({ kind: C.state.items[i] ? C.state.items[i].kind : 'value', text: C.state.lines[i] }),
      activate: (i) => V.batch(() => activate(i)),
    });
    C.bytes = V.virtualList(V.$('other-hex'), { count: () => (V.page.other ? Math.ceil(V.page.other.bytes.length / PER) : 0), draw: drawBytes });
    V.$('other-hex').addEventListener('keydown', (e) => V.scrollKeys(C.bytes, e));
    V.$('compare-open').addEventListener('change', (e) => {
      const file = e.target.files[0];
      e.target.value = '';
      if (file) openOther(file);
    });
    V.$('compare-swap').addEventListener('click', C.swap);
    V.$('compare-close').addEventListener('click', async () => {
      if (await V.edit.mayLose(V.page.other, 'Close the comparison')) C.close();
    });
    C.refresh();
  };
})();
