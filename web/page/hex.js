// The bytes: every byte of the bank in hexadecimal, marked by what the walk made of it, with the
// caret and the selection moved by the pointer and the keys; the inspector of the bytes at the
// caret, and the selection copied as hexadecimal or as text.
'use strict';

(() => {
  const V = window.Velmidor;
  const H = { perRow: 16, list: null, dragging: false, copying: null };
  V.hexView = H;
  const LARGEST_COPY = 16 * 1024 * 1024;

  const sizeOf = () => (V.page.bank ? V.page.bank.bytes.length : 0);
  H.rowOf = (b) => Math.floor(b / H.perRow);

  // A row is its offset, its bytes in runs of those marked alike (a span for each run, with the
  // offset and the count of its bytes: a row of one record is a few elements, not sixteen),
  // and its text.
  function draw(first, last, list) {
    const bank = V.page.bank;
    if (!bank) {
      list.rows.textContent = '';
      return;
    }
    const bytes = bank.bytes;
    const sel = bank.sel;
    const caret = sel ? sel.caret : -1;
    const per = H.perRow;
    const changed = bank.changed.length > 0;
    // The node of a byte is that of the byte before it while the byte is inside it and before the
    // next node begins: looked up only where a node ends or begins.
    let node = -1;
    let until = -1;
    let kind = '';
    let headerEnd = 0;
    let html = '';
    for (let r = first; r < last; ++r) {
      const start = r * per;
      let cells = '';
      let chars = '';
      let run = '';
      let runFrom = -1;
      let runClasses = '';
      const close = () => {
        if (runFrom >= 0) cells += `${cells ? ' ' : ''}<span class="${runClasses}" data-o="${runFrom}" data-n="${run.length / 3 + 1 | 0}">${run}</span>`;
        runFrom = -1;
      };
      for (let c = 0; c < per; ++c) {
        const b = start + c;
        const mid = c === 8 ? ' mid' : '';
        if (b >= bytes.length) {
          close();
          cells += c === 8 ? '<span class="b mid">  </span>' : '   ';
          chars += ' ';
          continue;
        }
        if (b >= until) {
          node = V.nodeAt(b);
          until = Math.min(V.offsetOf(node) + V.lengthOf(node), node + 1 < V.nodes.count ? V.offsetOf(node + 1) : Infinity);
          if (until <= b) until = b + 1;
          kind = V.kindName(node);
          headerEnd = V.offsetOf(node) + V.headerOf(node);
        }
        let classes = `b k-${V.markOf(kind, b < headerEnd, node === 0 && b >= headerEnd)}`;
        if (sel && b >= sel.from && b < sel.to) classes += ' sel';
        if (b === caret) classes += ' caret';
        if (changed && V.edit.isChanged(bank, b)) classes += ' chg';
        classes += mid;
        if (runFrom >= 0 && classes === runClasses && !mid && b - 1 !== caret) run += ' ' + V.hex(bytes[b], 2);
        else {
          close();
          runFrom = b;
          runClasses = classes;
          run = V.hex(bytes[b], 2);
        }
        chars += bytes[b] >= 0x20 && bytes[b] < 0x7f ? V.escapeHtml(String.fromCharCode(bytes[b])) : '.';
      }
      close();
      html += `<div class="row"><span class="off">${V.hex(start, 8)}</span><span class="cells">${cells}</span><span class="txt">${chars}</span></div>`;
    }
    list.rows.innerHTML = html;
  }

  // The byte under the point (x, y) of the window, or -1: the run under it, and the place in
  // its text, three characters a byte.
  H.byteAt = (x, y) => {
    let node = null;
    let offset = 0;
    if (document.caretPositionFromPoint) {
      const p = document.caretPositionFromPoint(x, y);
      if (p) [node, offset] = [p.offsetNode, p.offset];
    } else if (document.caretRangeFromPoint) {
      const r = document.caretRangeFromPoint(x, y);
      if (r) [node, offset] = [r.startContainer, r.startOffset];
    }
    const run = node && (node.nodeType === 3 ? node.parentElement : node);
    if (!run || !run.dataset || run.dataset.o === undefined || !run.closest('#hex')) return -1;
    return Number(run.dataset.o) + Math.min(Number(run.dataset.n) - 1, Math.floor(offset / 3));
  };

  H.draw = () => H.list.refresh();
  H.redraw = () => H.list.redraw();
  // Byte b into view, at the middle where it was out of it (center) or at the nearer edge.
  H.show = (b, center = true) => H.list.show(H.rowOf(Math.min(b, Math.max(0, sizeOf() - 1))), center);

  // Sixteen bytes to a row where the pane is wide enough for them, eight where it is not.
  function fit() {
    const hex = V.$('hex');
    const before = H.perRow;
    H.perRow = 16;
    H.list.refresh();
    const row = H.list.rows.firstElementChild;
    if (row && row.scrollWidth > hex.clientWidth) H.perRow = 8;
    if (H.perRow !== before || H.perRow === 8) {
      const bank = V.page.bank;
      if (bank && bank.sel) H.show(bank.sel.caret);
      else H.list.refresh();
    }
    document.body.dataset.bytesPerRow = String(H.perRow);
  }
  H.fit = fit;

  // ---- The caret and the selection ----

  // The caret to b; the selection from the anchor to it where extending, else the byte alone.
  function moveCaret(b, extend) {
    const bank = V.page.bank;
    const size = bank.bytes.length;
    if (size === 0) return;
    b = Math.max(0, Math.min(size - 1, b));
    const sel = bank.sel;
    let anchor = b;
    if (extend && sel) anchor = sel.caret === sel.from ? Math.max(sel.from, sel.to - 1) : sel.from;
    V.select(Math.min(anchor, b), Math.max(anchor, b) + 1, 'hex', b);
  }
  H.moveCaret = moveCaret;

  function onKey(e) {
    const bank = V.page.bank;
    if (!bank || bank.bytes.length === 0) return;
    const per = H.perRow;
    const caret = bank.sel ? Math.min(bank.sel.caret, bank.bytes.length - 1) : 0;
    const page = (H.list.inView() - 1) * per;
    const ctrl = e.ctrlKey || e.metaKey;
    let to;
    switch (e.key) {
      case 'ArrowRight': to = caret + 1; break;
      case 'ArrowLeft': to = caret - 1; break;
      case 'ArrowDown': to = caret + per; break;
      case 'ArrowUp': to = caret - per; break;
      case 'PageDown': to = caret + page; break;
      case 'PageUp': to = caret - page; break;
      case 'Home': to = ctrl ? 0 : caret - (caret % per); break;
      case 'End': to = ctrl ? bank.bytes.length - 1 : caret - (caret % per) + per - 1; break;
      case 'Escape': to = caret; break;
      default: return;
    }
    e.preventDefault();
    if (e.key === 'ArrowDown' || e.key === 'PageDown') to = Math.min(to, bank.bytes.length - 1);
    if (e.key === 'ArrowUp' || e.key === 'PageUp') to = Math.max(to, 0);
    moveCaret(to, e.shiftKey && e.key !== 'Escape');
    H.show(bank.sel.caret, false);
  }

  // ---- The inspector ----

  // The bytes at the caret read as each type: as many as there are of each width.
  H.inspect = () => {
    const bank = V.page.bank;
    const table = V.$('inspector');
    const sel = bank && bank.sel;
    const size = bank ? bank.bytes.length : 0;
    const cells = table.querySelectorAll('[data-type]');
    const at = sel ? sel.caret : -1;
    for (const cell of cells) {
      const type = cell.dataset.type;
      const width = { u8: 1, i8: 1, u16: 2, i16: 2, u32: 4, i32: 4, f32: 4 }[type] || 1;
      if (at < 0 || at + width > size) {
        cell.textContent = '–';
        continue;
      }
      const v = bank.view;
      switch (type) {
        case 'u8': cell.textContent = `${v.getUint8(at)} (${V.hex(v.getUint8(at), 2)})`; break;
        case 'i8': cell.textContent = String(v.getInt8(at)); break;
        case 'u16': cell.textContent = `${v.getUint16(at, true)} (${V.hex(v.getUint16(at, true), 4)})`; break;
        case 'i16': cell.textContent = String(v.getInt16(at, true)); break;
        case 'u32': cell.textContent = `${v.getUint32(at, true)} (${V.hex(v.getUint32(at, true), 8)})`; break;
        case 'i32': cell.textContent = String(v.getInt32(at, true)); break;
        case 'f32': cell.textContent = String(v.getFloat32(at, true)); break;
        default: {
          const end = Math.min(size, at + 16);
          cell.textContent = `"${V.printable(V.latin1(bank.bytes.subarray(at, end)))}"`;
        }
      }
    }
    const info = V.$('selection-info');
    const copy = !!(sel && sel.to > sel.from);
    V.$('copy-hex').disabled = !copy;
    V.$('copy-text').disabled = !copy;
    if (!sel) info.textContent = 'No selection';
    else if (sel.to > sel.from) {
      const n = sel.to - sel.from;
      info.textContent = `${V.count(n)} ${n === 1 ? 'byte' : 'bytes'} at ${sel.from} (${V.hex(sel.from, 8)}) to ${sel.to - 1} (${V.hex(sel.to - 1, 8)}), caret at ${sel.caret}`;
    } else info.textContent = `No bytes at ${sel.from} (${V.hex(sel.from, 8)})`;
  };

  // ---- Copying ----

  // The selection as hexadecimal (two digits a byte, a space between) or as text (a printable
  // ASCII byte as itself, every other as a point, as in the text column).
  H.selectionAs = (kind) => {
    const bank = V.page.bank;
    const sel = bank.sel;
    const bytes = bank.bytes.subarray(sel.from, sel.to);
    const parts = new Array(bytes.length);
    for (let i = 0; i < bytes.length; ++i) {
      const b = bytes[i];
      parts[i] = kind === 'hex' ? V.hex(b, 2) : b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.';
    }
    return parts.join(kind === 'hex' ? ' ' : '');
  };

  function copy(kind) {
    const bank = V.page.bank;
    if (!bank || !bank.sel || bank.sel.to <= bank.sel.from) return;
    if (bank.sel.to - bank.sel.from > LARGEST_COPY) {
      V.tell(`The selection of ${V.count(bank.sel.to - bank.sel.from)} bytes is too long to copy: the most is ${V.count(LARGEST_COPY)}`, true);
      return;
    }
    H.copying = kind;
    const done = document.execCommand('copy');
    H.copying = null;
    if (done) V.tell(`${V.count(bank.sel.to - bank.sel.from)} bytes copied as ${kind === 'hex' ? 'hexadecimal' : 'text'}`, false);
  }
  H.copy = copy;

  H.start = () => {
    const hex = V.$('hex');
    H.list = V.virtualList(hex, { count: () => Math.max(1, Math.ceil(sizeOf() / H.perRow)), draw });
    new ResizeObserver(() => fit()).observe(hex);
    hex.addEventListener('keydown', (e) => V.batch(() => onKey(e)));
    const byteOf = (e) => (e.target.closest && e.target.closest('[data-o]') ? H.byteAt(e.clientX, e.clientY) : -1);
    hex.addEventListener('mousedown', (e) => {
      const b = byteOf(e);
      if (b < 0 || e.button !== 0) return;
      e.preventDefault();
      hex.focus();
      H.dragging = true;
      moveCaret(b, e.shiftKey);
    });
    let pointed = -1;
    hex.addEventListener('mousemove', (e) => {
      const b = byteOf(e);
      if (b < 0 || b === pointed) return;
      pointed = b;
      V.$('byte-info').textContent = V.describeByte(V.page.bank, b);
      if (H.dragging) moveCaret(b, true);
    });
    window.addEventListener('mouseup', () => { H.dragging = false; });
    // A copy in the bytes, by the keys or the buttons, is the selection's bytes, never the rows'
    // text with their offsets.
    document.addEventListener('copy', (e) => {
      const bank = V.page.bank;
      const kind = H.copying || (document.activeElement === hex ? 'hex' : null);
      if (!kind || !bank || !bank.sel || bank.sel.to <= bank.sel.from) return;
      e.clipboardData.setData('text/plain', H.selectionAs(kind));
      e.preventDefault();
    });
    V.$('copy-hex').addEventListener('click', () => copy('hex'));
    V.$('copy-text').addEventListener('click', () => copy('text'));
  };
})();
