// The page: a bank opened (through the button or dropped), its state its own, every view shown
// from it; the selection that the tree, the bytes, the findings and the search share, each
// scrolled to it; the panes and their borders; the help. Starts the module.
'use strict';

(() => {
  const V = window.Velmidor;
  const LARGE = 32 * 1024 * 1024;  // a bank of this many bytes is read with a progress line

  // ---- A bank ----

  // Everything the page knows of one bank, so that the next bank opened begins anew.
  V.newBank = newBank;
  function newBank(name, bytes) {
    return {
      name,
      bytes,
      view: new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength),
      original: bytes,
      history: [], done: 0, saved: 0, changed: [],
      tree: V.tree.state(),
      sel: null,
      findings: null,
      texts: {},
      repaired: null, repairLines: '',
      search: null,
    };
  }

  // The selection [from, to) with its caret, from the tree, the bytes, a finding, the search or
  // go to (source): each of the others is brought to it. at: the record node and field it is,
  // where the source knows.
  V.select = (from, to, source, caret = from, at = null) => V.batch(() => {
    const bank = V.page.bank;
    const size = bank.bytes.length;
    bank.sel = { from, to, caret };
    if (source !== 'hex') V.hexView.show(caret, true);
    else V.hexView.redraw();
    if (source !== 'tree' && size > 0) {
      if (at) V.tree.reveal(at.node, at.field);
      else V.tree.reveal(V.classify(Math.min(caret, size - 1)).node);
    }
    if (source !== 'findings') V.findings.follow(from, to);
    else V.findings.list.redraw();
    V.hexView.inspect();
    if (caret < size) V.$('byte-info').textContent = V.describeByte(bank, caret);
    document.body.dataset.selection = `${from},${to}`;
  });

  // The bank shown made of bytes anew (an edit, undone or done again): walked again, the same
  // nodes open and the same selection, their offsets moved by shift.
  V.setBytes = (bank, bytes, shift) => {
    const t = bank.tree;
    const keep = {
      expanded: [...t.expanded].map((i) => [shift(V.offsetOf(i)), V.kindOf(i)]),
      row: t.selected >= 0 && t.rows[t.selected] ? [shift(V.offsetOf(t.rows[t.selected].node)), V.kindOf(t.rows[t.selected].node), t.rows[t.selected].field] : null,
      first: V.tree.list.first,
    };
    const sel = bank.sel;
    bank.bytes = bytes;
    bank.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    bank.texts = {};
    bank.repaired = null;
    bank.repairLines = '';
    bank.search = null;
    V.outline(bank);
    t.expanded = new Set([0, ...keep.expanded.map(([o, k]) => nodeWith(o, k)).filter((i) => i >= 0)]);
    V.tree.build(bank);
    t.selected = keep.row ? V.tree.rowOf(nodeWith(keep.row[0], keep.row[1]), keep.row[2]) : -1;
    bank.findings = V.findings.make(bank);
    showAll(bank);
    V.tree.list.moveTo(keep.first);
    if (sel) {
      const from = Math.min(shift(sel.from), bytes.length);
      bank.sel = { from, to: Math.max(from, Math.min(shift(sel.to - 1) + 1, bytes.length)), caret: Math.min(shift(sel.caret), bytes.length) };
      V.hexView.show(bank.sel.caret, true);
      V.hexView.inspect();
    }
    V.views.showTab();
    V.compare.refresh();
  };

  // The node at offset o of kind k, or -1 (the nodes stand in the order of their offsets).
  function nodeWith(o, k) {
    let lo = 0;
    let hi = V.nodes.count;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (V.offsetOf(mid) < o) lo = mid + 1;
      else hi = mid;
    }
    for (let i = lo; i < V.nodes.count && V.offsetOf(i) === o; ++i) if (V.kindOf(i) === k) return i;
    return -1;
  }
  V.nodeWith = nodeWith;

  // A bank opened before shown again (the one compared with, brought to the panes), as it was
  // left: its nodes open, its selection, the first row of its tree.
  V.showBank = (bank) => {
    const shown = V.page.bank;
    if (shown) shown.tree.first = V.tree.list.first;
    V.edit.state = null;  // a field being edited is the last bank's
    V.page.bank = bank;
    V.outline(bank);
    if (!bank.findings) bank.findings = V.findings.make(bank);
    V.tree.build(bank);
    showAll(bank);
    V.tree.list.moveTo(bank.tree.first || 0);
    if (bank.sel) {
      V.hexView.show(bank.sel.caret, true);
      V.hexView.inspect();
    } else V.hexView.list.moveTo(0);
    V.$('byte-info').textContent = bank.sel && bank.sel.caret < bank.bytes.length ? V.describeByte(bank, bank.sel.caret) : 'Point at a byte to see its record and field.';
    document.body.dataset.selection = bank.sel ? `${bank.sel.from},${bank.sel.to}` : '';
    V.views.showTab();
  };

  // Every view drawn anew for the bank.
  function showAll(bank) {
    V.$('file-name').textContent = `${bank.name}, ${V.count(bank.bytes.length)} bytes`;
    V.findings.show(bank);
    V.search.show(bank);
    V.views.showRepair(bank);
    V.tree.draw();
    V.hexView.fit();
    V.hexView.inspect();
    V.edit.update();
  }

  // ---- Opening a bank ----

  V.read = read;
  async function read(file) {
    if (file.size < LARGE) return new Uint8Array(await file.arrayBuffer());
    const bytes = new Uint8Array(file.size);
    const reader = file.stream().getReader();
    let at = 0;
    let told = 0;
    V.progress(`Reading ${file.name}…`, 0);
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (at + value.length > bytes.length) throw new Error('the file grew while it was read');
      bytes.set(value, at);
      at += value.length;
      if (performance.now() - told > 50) {
        told = performance.now();
        V.progress(`Reading ${file.name}… ${Math.floor((100 * at) / bytes.length)}%`, at / bytes.length);
      }
    }
    V.progress(`Walking the chunks of ${file.name}…`, null);
    await V.nextFrame();
    return at === bytes.length ? bytes : bytes.subarray(0, at);
  }

  async function open(file) {
    if (!(await V.edit.mayLose(V.page.bank, `Open ${file.name}`))) return;
    if (!(await V.edit.mayLose(V.page.other, `Open ${file.name}`))) return;
    document.body.dataset.state = 'busy';
    const started = performance.now();
    let bytes;
    try {
      bytes = await read(file);
    } catch (e) {
      V.progress(null);
      V.tell(`velmidor: cannot read '${file.name}': ${e.message}`, true);
      document.body.dataset.state = 'idle';
      return;
    }
    show(newBank(file.name, bytes), started);
  }
  V.open = open;

  // Walks the bank and shows it: the tree and the bytes first, then the findings.
  function show(bank, started) {
    V.compare.close();
    V.edit.state = null;
    V.page.bank = bank;
    V.tell('', false);
    V.$('byte-info').textContent = 'Point at a byte to see its record and field.';
    V.outline(bank);
    V.tree.build(bank);
    V.tree.list.moveTo(0);
    V.hexView.list.moveTo(0);
    showAll(bank);
    V.progress(null);
    document.body.dataset.shownIn = String(Math.round(performance.now() - started));
    document.body.dataset.opened = String(Number(document.body.dataset.opened || 0) + 1);
    document.body.dataset.state = 'shown';
    setTimeout(() => {
      if (V.page.bank !== bank) return;
      bank.findings = V.findings.make(bank);
      V.findings.show(bank);
      tellFindings(bank);
      V.views.showTab();
      document.body.dataset.readyIn = String(Math.round(performance.now() - started));
      document.body.dataset.state = 'ready';
    }, 0);
  }

  function tellFindings(bank) {
    const f = bank.findings;
    const first = f.count ? V.findings.lineText(bank, 0) : '';
    // A bank that is no FFF file, or one the walk cannot begin, is told by the check's own line.
    for (let i = 0; i < Math.min(f.count, 4); ++i) {
      const line = V.findings.lineText(bank, i) || '';
      if (f.kinds[i] === 1 && / not an FFF file| ends inside its header/.test(line)) {
        V.tell(line, true);
        return;
      }
    }
    V.tell(f.count === 1 && f.kinds[0] === 0 ? first : `${bank.name}: ${V.count(f.located)} findings`, false);
  }

  // ---- The panes ----

  // A border between two panes, moved by the pointer or the arrow keys: the share of the first
  // pane, in per cent, set as the variable name of the box.
  function splitter(element, box, name, vertical) {
    const set = (share) => {
      share = Math.max(15, Math.min(85, share));
      box.style.setProperty(name, `${share}%`);
      element.setAttribute('aria-valuenow', String(Math.round(share)));
    };
    const across = () => (typeof vertical === 'function' ? vertical() : vertical);
    element.addEventListener('keydown', (e) => {
      const step = { ArrowLeft: -2, ArrowUp: -2, ArrowRight: 2, ArrowDown: 2, PageUp: -10, PageDown: 10 }[e.key];
      if (step === undefined) return;
      e.preventDefault();
      set(Number(element.getAttribute('aria-valuenow')) + step);
    });
    element.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      element.setPointerCapture(e.pointerId);
      element.focus();
      const move = (ev) => {
        const r = box.getBoundingClientRect();
        set(across() ? ((ev.clientX - r.left) / r.width) * 100 : ((ev.clientY - r.top) / r.height) * 100);
      };
      const up = () => {
        element.removeEventListener('pointermove', move);
        element.removeEventListener('pointerup', up);
      };
      element.addEventListener('pointermove', move);
      element.addEventListener('pointerup', up);
    });
  }

  function wire() {
    V.tree.start();
    V.hexView.start();
    V.findings.start();
    V.search.start();
    V.views.start();
    V.edit.start();
    V.compare.start();
    const stacked = window.matchMedia('(max-width: 899px)');
    const orient = () => V.$('split-panes').setAttribute('aria-orientation', stacked.matches ? 'horizontal' : 'vertical');
    stacked.addEventListener('change', orient);
    orient();
    splitter(V.$('split-panes'), V.$('panes'), '--left', () => !stacked.matches);
    splitter(V.$('split-views'), V.$('workspace'), '--top', false);

    V.$('open').addEventListener('change', (e) => {
      const file = e.target.files[0];
      e.target.value = '';
      if (file) open(file);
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
      if (file) open(file);
    });
    V.$('help-button').addEventListener('click', () => V.$('help').showModal());
    document.addEventListener('keydown', (e) => {
      if (e.key === '?' && !/INPUT|SELECT|TEXTAREA/.test(e.target.tagName) && !V.$('help').open) {
        e.preventDefault();
        V.$('help').showModal();
      }
    });
  }

  wire();
  VelmidorModule().then((m) => {
    V.startModule(m);
    document.body.dataset.state = 'idle';
  }, (e) => V.tell(`velmidor: the page's module cannot start: ${e}`, true));
})();
