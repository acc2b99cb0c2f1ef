// The tree: the walk's nodes as rows, a record's fields as rows under it, walked and opened by
// the keyboard and the pointer. Selecting a row selects its bytes.
'use strict';

(() => {
  const V = window.Velmidor;
  const T = {};
  V.tree = T;

  // A bank's tree: its nodes open, its rows in view order (a row is a node, field -1, or a field
  // of a record node), the row selected.
  T.state = () => ({ expanded: new Set([0]), rows: [], selected: -1 });

  function childRows(i) {
    const list = [];
    if (V.kindOf(i) === V.page.kinds.record) V.recordOf(i).fields.forEach((f, fi) => list.push({ node: i, field: fi }));
    for (const c of V.childrenOf(i)) list.push({ node: c, field: -1 });
    return list;
  }

  T.build = (bank) => {
    const rows = [];
    const visit = (row, depth) => {
      row.depth = depth;
      rows.push(row);
      if (row.field < 0 && bank.tree.expanded.has(row.node)) for (const child of childRows(row.node)) visit(child, depth + 1);
    };
    if (V.nodes.count > 0) visit({ node: 0, field: -1 }, 0);
    bank.tree.rows = rows;
  };

  function rowLabel(bank, row) {
    if (row.field < 0) return V.escapeHtml(V.nodeLabel(bank, row.node));
    const f = V.recordOf(row.node).fields[row.field];
    const value = V.fieldText(f, V.fieldValue(bank, f, V.offsetOf(row.node), V.lengthOf(row.node)));
    const counts = f.count ? ' <span class="note">(a count)</span>' : '';
    return `<span class="field">${V.escapeHtml(V.fieldName(f))}</span> = ${V.escapeHtml(value)}${counts}`;
  }

  function draw(first, last, list) {
    const bank = V.page.bank;
    const tree = list.element;
    if (!bank) {
      list.rows.textContent = '';
      return;
    }
    const t = bank.tree;
    let html = '';
    for (let r = first; r < last; ++r) {
      const row = t.rows[r];
      const open = row.field < 0 && V.hasChildren(row.node);
      const expanded = open && t.expanded.has(row.node);
      const toggle = open ? (expanded ? '▾' : '▸') : ' ';
      const aria = `role="treeitem" aria-level="${row.depth + 1}" aria-selected="${r === t.selected}"` +
        (open ? ` aria-expanded="${expanded}"` : '');
      html += `<div class="row" id="row-${r}" data-row="${r}" ${aria}>` +
        `<span class="toggle" aria-hidden="true">${toggle}</span>${rowLabel(bank, row)}</div>`;
    }
    list.rows.innerHTML = html;
    // Indented through the style object: the page's policy allows no style attribute in its markup.
    for (const element of list.rows.children) element.style.paddingLeft = `${t.rows[Number(element.dataset.row)].depth * 16 + 4}px`;
    if (t.selected >= first && t.selected < last) tree.setAttribute('aria-activedescendant', `row-${t.selected}`);
    else tree.removeAttribute('aria-activedescendant');
    V.edit.placeEditor(first, last);
  }

  T.list = null;
  T.start = () => {
    T.list = V.virtualList(V.$('tree'), { count: () => (V.page.bank ? V.page.bank.tree.rows.length : 0), draw });
    const tree = V.$('tree');
    tree.addEventListener('keydown', (e) => V.batch(() => onKey(e)));
    tree.addEventListener('click', (e) => {
      const element = e.target.closest('.row');
      if (!element || e.target.tagName === 'INPUT' || e.target.closest('.editor')) return;
      const r = Number(element.dataset.row);
      if (e.target.classList.contains('toggle')) toggle(r, !V.page.bank.tree.expanded.has(V.page.bank.tree.rows[r].node));
      T.select(r);
      tree.focus();
    });
    tree.addEventListener('dblclick', (e) => {
      const element = e.target.closest('.row');
      if (!element || e.target.closest('.editor')) return;
      const r = Number(element.dataset.row);
      const row = V.page.bank.tree.rows[r];
      if (V.edit.editable(row)) V.edit.begin(r);
      else toggle(r, !V.page.bank.tree.expanded.has(row.node));
    });
  };

  T.draw = () => T.list.refresh();

  // The bytes a row stands for.
  T.rangeOf = (row) => {
    const from = V.offsetOf(row.node);
    const end = from + V.lengthOf(row.node);
    if (row.field < 0) return [from, end];
    const f = V.recordOf(row.node).fields[row.field];
    return [Math.min(from + f.offset, end), Math.min(from + f.offset + f.width, end)];
  };

  // Selects row r and its bytes.
  T.select = (r) => {
    const t = V.page.bank.tree;
    if (r < 0 || r >= t.rows.length) return;
    t.selected = r;
    T.list.show(r, false);
    const [from, to] = T.rangeOf(t.rows[r]);
    V.select(from, to, 'tree');
    V.edit.updateTools();
  };

  function toggle(r, open) {
    const bank = V.page.bank;
    const row = bank.tree.rows[r];
    if (!row || row.field >= 0 || !V.hasChildren(row.node)) return false;
    const isOpen = bank.tree.expanded.has(row.node);
    if (open === isOpen) return false;
    if (isOpen) bank.tree.expanded.delete(row.node);
    else bank.tree.expanded.add(row.node);
    T.build(bank);
    T.draw();
    return true;
  }
  T.toggle = toggle;

  // Opens the nodes around node i and selects its row (the row of field, where one is given),
  // scrolled into view; the bytes are the caller's.
  T.reveal = (i, field = -1) => {
    const bank = V.page.bank;
    const t = bank.tree;
    let opened = false;
    for (let p = field >= 0 ? i : V.parentOf(i); p >= 0; p = V.parentOf(p)) {
      if (!t.expanded.has(p)) opened = true;
      t.expanded.add(p);
    }
    if (opened) T.build(bank);
    let r = -1;
    if (t.selected >= 0 && t.rows[t.selected] && t.rows[t.selected].node === i && t.rows[t.selected].field === field) r = t.selected;
    else r = T.rowOf(i, field);
    t.selected = r;
    if (r >= 0) T.list.show(r, true);
    else T.draw();
    V.edit.updateTools();
  };

  // The row of node i (field -1) or of its field; -1 where it is not in the tree's rows.
  T.rowOf = (i, field = -1) => {
    const rows = V.page.bank.tree.rows;
    // The rows stand in the order of the nodes: a binary search finds the node's first row.
    let lo = 0;
    let hi = rows.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (rows[mid].node < i) lo = mid + 1;
      else hi = mid;
    }
    for (let r = lo; r < rows.length && rows[r].node === i; ++r) if (rows[r].field === field) return r;
    return -1;
  };

  function onKey(e) {
    const bank = V.page.bank;
    if (!bank || V.edit.editing()) return;
    const t = bank.tree;
    if (t.selected < 0 && t.rows.length && (e.key.startsWith('Arrow') || e.key.startsWith('Page'))) {
      T.select(0);
      e.preventDefault();
      return;
    }
    const r = t.selected;
    const row = t.rows[r];
    const inView = T.list.inView();
    switch (e.key) {
      case 'ArrowDown': T.select(Math.min(r + 1, t.rows.length - 1)); break;
      case 'ArrowUp': T.select(Math.max(r - 1, 0)); break;
      case 'PageDown': T.select(Math.min(r + inView - 1, t.rows.length - 1)); break;
      case 'PageUp': T.select(Math.max(r - (inView - 1), 0)); break;
      case 'Home': T.select(0); break;
      case 'End': T.select(t.rows.length - 1); break;
      case 'ArrowRight':
        if (row && !toggle(r, true) && row.field < 0 && V.hasChildren(row.node)) T.select(r + 1);
        break;
      case 'ArrowLeft':
        if (row && !toggle(r, false)) {
          const parent = row.field >= 0 ? row.node : V.parentOf(row.node);
          const p = parent >= 0 ? T.rowOf(parent) : -1;
          if (p >= 0) T.select(p);
        }
        break;
      case 'Enter':
        if (row && V.edit.editable(row)) V.edit.begin(r);
        else toggle(r, !(row && t.expanded.has(row.node)));
        break;
      case ' ': toggle(r, !(row && t.expanded.has(row.node))); break;
      // A record taken out, copied, put in.
      case 'Delete': V.edit.restructure(V.edit.REMOVE); break;
      case 'Insert': V.edit.restructure(V.edit.ADD); break;
      case 'd':
      case 'D':
        if (!(e.ctrlKey || e.metaKey)) return;
        V.edit.restructure(V.edit.DUPLICATE);
        break;
      default: return;
    }
    e.preventDefault();
  }
})();
