// Edits: a field or a text of the tree written anew, the bank then the one --build writes from
// the bank's document so edited; a record taken out, copied or put in, the bank then the one
// --build --fit writes, every size and count fitted; every edit undone and done again, back to
// the bytes opened; the bytes an edit changed marked; a warning before edits not yet downloaded
// are lost.
'use strict';

(() => {
  const V = window.Velmidor;
  const E = { state: null };
  V.edit = E;

  E.editing = () => E.state !== null && E.state !== undefined;

  E.editable = (row) => {
    if (!row) return false;
    if (row.field >= 0) return true;
    const k = V.kindName(row.node);
    return k === 'text' || k === 'name';
  };

  function fieldOf(row) { return row.field >= 0 ? V.recordOf(row.node).fields[row.field] : null; }

  E.begin = (r) => {
    const bank = V.page.bank;
    const row = bank.tree.rows[r];
    let value;
    const f = fieldOf(row);
    if (f) {
      const v = V.fieldValue(bank, f, V.offsetOf(row.node), V.lengthOf(row.node));
      value = v === null ? '' : String(v);
    } else {
      const at = V.offsetOf(row.node);
      const text = V.latin1(bank.bytes.subarray(at, at + V.lengthOf(row.node)));
      const nul = text.indexOf('\0');
      value = nul >= 0 ? text.slice(0, nul) : text;
    }
    E.state = { row: r, value, asGiven: false };
    V.tree.select(r);
    V.tree.draw();
  };

  function stop() {
    E.state = null;
    V.tree.draw();
    V.$('tree').focus();
  }

  // The editor in the row edited, where that row is drawn.
  E.placeEditor = (first, last) => {
    const e = E.state;
    if (!e || e.row < first || e.row >= last) return;
    const element = V.$(`row-${e.row}`);
    if (!element) return;
    const bank = V.page.bank;
    const row = bank.tree.rows[e.row];
    const f = fieldOf(row);
    const box = document.createElement('span');
    box.className = 'editor';
    const input = document.createElement('input');
    input.id = 'editor';
    input.value = e.value;
    input.setAttribute('aria-label', f ? `The new value of ${V.fieldName(f)}` : 'The new text');
    input.addEventListener('input', () => { e.value = input.value; });
    box.addEventListener('keydown', (ev) => {
      ev.stopPropagation();
      if (ev.key === 'Enter') commit(e);
      else if (ev.key === 'Escape') stop();
    });
    if (f) {
      box.append(document.createTextNode(`${V.fieldName(f)} = `), input);
      if (f.count) {
        // A count is written only as given, and only where asked: the records it counts stay.
        const label = document.createElement('label');
        const check = document.createElement('input');
        check.type = 'checkbox';
        check.id = 'as-given';
        check.checked = e.asGiven;
        check.addEventListener('change', () => { e.asGiven = check.checked; });
        label.append(check, document.createTextNode(' as given'));
        box.append(label);
      }
    } else {
      box.append(document.createTextNode(V.kindName(row.node) === 'text' ? 'text ' : 'data-file name '), input);
    }
    element.textContent = '';
    element.append(box);
    if (!box.contains(document.activeElement)) input.focus();
  };

  // Has the module write the bank with the value edited, as --build writes it from the document
  // edited the same way; a value the builder refuses leaves the bank as it was.
  function commit(e) {
    const bank = V.page.bank;
    const row = bank.tree.rows[e.row];
    const typed = e.value;
    const f = fieldOf(row);
    if (bank.bytes.length > V.LARGEST_DOCUMENT_BANK) {
      stop();
      V.tell(`${bank.name}: the page edits a bank through its whole document, which it makes for banks of up to 64 MiB: ` +
        'velmidor --json and --build edit one of any size', true);
      return;
    }
    if (f && f.count && !e.asGiven) {
      V.tell(`${V.fieldName(f)} counts the records that follow it: the page writes it only as given, with the records as ` +
        'they are, which leaves the bank not what it claims. Tick "as given" to write it so.', true);
      V.$('editor').focus();
      return;
    }
    let offset;
    let path;
    let value;
    let resized = 0;
    if (f) {
      offset = V.offsetOf(row.node);
      path = f.key;
      value = typed.trim();
    } else {
      offset = V.offsetOf(V.parentOf(row.node));
      path = V.kindName(row.node);
      const at = V.offsetOf(row.node);
      const text = V.latin1(bank.bytes.subarray(at, at + V.lengthOf(row.node)));
      const nul = text.indexOf('\0');
      value = JSON.stringify(typed + (nul >= 0 ? text.slice(nul) : ''));
      resized = 1;
    }
    const result = V.call('velmidor_edit', [bank.name, offset, path, value, resized]);
    const lines = V.textOf(result.err).trim();
    E.state = null;
    if (result.status !== 0) {
      V.tree.draw();
      V.$('tree').focus();
      V.tell(result.status === 3 ? `No value ${path} at ${offset} in the document of the bank` : lines, true);
      return;
    }
    const what = `${path.replace(/\//g, '.')} at ${offset} written as ${typed}`;
    E.apply(bank, result.out, what);
    V.tell(`${bank.name}: ${what}; the bank is the one velmidor --build writes` + (lines ? `\n${lines}` : ''), false);
    V.$('tree').focus();
  }

  // ---- Records taken out, copied, put in ----

  const REMOVE = 0;
  const DUPLICATE = 1;
  const ADD = 2;
  Object.assign(E, { REMOVE, DUPLICATE, ADD });
  const SLOW = 4 * 1024 * 1024;  // a bank of more bytes is written with a progress line

  // An element of a list: a chunk, or an envelope (its record's node).
  const isElement = (i) => {
    const k = V.kindName(i);
    return k === 'chunk' || k === 'unknown' || k === 'unexpected' || (k === 'record' && V.numberOf(i) >= 0 && V.recordOf(i).name === 'iw_envp_record');
  };
  E.elementsOf = (i) => V.childrenOf(i).filter(isElement);
  // What a new element of the list of node i is called, where i holds such a list.
  const additionTo = (i) => {
    const k = V.kindName(i);
    // The file holds a list of chunks once its header is read whole.
    const name = k === 'file' ? (V.headerOf(i) === V.page.tables.header.size ? 'FFFF' : null) : k === 'chunk' ? V.nameOf(V.blockIdOf(i)) : null;
    const a = name && V.page.tables.additions.find((x) => x.in === name);
    return a ? a.what : null;
  };

  // The element a row stands in, and the nearest node around it that takes a new element; -1 for
  // none.
  E.targetsOf = (row) => {
    let element = -1;
    let container = -1;
    for (let i = row ? row.node : -1; i >= 0; i = V.parentOf(i)) {
      if (element < 0 && isElement(i)) element = i;
      if (container < 0 && additionTo(i)) container = i;
    }
    return { element, container };
  };

  // Where the bytes of node i and of every node in it end.
  const endOf = (i) => {
    const last = V.endOf(i) - 1;
    return Math.max(V.offsetOf(i) + V.lengthOf(i), V.offsetOf(last) + V.lengthOf(last));
  };
  // Where a new element of container's list stands: behind its last element.
  const addedAt = (container) => {
    const list = E.elementsOf(container);
    return list.length ? endOf(list[list.length - 1]) : -1;
  };

  function describe(bank, i) {
    if (V.kindName(i) === 'record') return `envelope ${V.numberOf(i)} at ${V.offsetOf(i)}`;
    if (V.kindName(i) === 'file') return 'the bank';
    const number = V.numberOf(i) >= 0 ? ` ${V.hex(V.numberOf(i), 2)}` : '';
    return `the ${V.printable(V.nameOf(V.blockIdOf(i)))}${number} chunk at ${V.offsetOf(i)}`;
  }

  // The selected row's element taken out (REMOVE) or copied behind itself (DUPLICATE), or a new
  // element put in at the end of the list around it (ADD): the bank then the one --build --fit
  // writes from its document so edited; the element, its copy or the new one selected.
  E.restructure = async (how) => {
    const bank = V.page.bank;
    if (!bank || E.editing() || E.writing) return;
    const t = bank.tree;
    const { element, container } = E.targetsOf(t.rows[t.selected]);
    const target = how === ADD ? container : element;
    if (target < 0) return;
    if (bank.bytes.length > V.LARGEST_DOCUMENT_BANK) {
      V.tell(`${bank.name}: the page edits a bank through its whole document, which it makes for banks of up to 64 MiB: ` +
        'velmidor --json and --build --fit edit one of any size', true);
      return;
    }
    const parent = how === ADD ? target : V.parentOf(target);
    const place = how === ADD ? -1 : E.elementsOf(parent).indexOf(target);
    const [parentAt, parentKind] = [V.offsetOf(parent), V.kindOf(parent)];
    const what = how === ADD ? `a new ${additionTo(target)} put in ${describe(bank, target)}`
      : `${describe(bank, target)} ${how === REMOVE ? 'taken out' : 'copied behind itself'}`;
    const at = V.offsetOf(target);
    const near = how === REMOVE ? at : how === DUPLICATE ? endOf(target) : addedAt(target);
    // A large bank's document takes a while to make and to build from: told, and one at a time.
    E.writing = true;
    if (bank.bytes.length > SLOW) {
      V.progress(`Writing ${bank.name} with ${what}…`);
      await V.nextFrame();
    }
    let result;
    try {
      result = V.page.bank === bank ? V.call('velmidor_restructure', [bank.name, at, how]) : null;
    } finally {
      E.writing = false;
      V.progress(null);
    }
    if (!result) return;
    if (result.status !== 0) {
      V.tell(result.status === 3 ? `${bank.name}: nothing of the document stands at ${at} to edit` : V.textOf(result.err).trim(), true);
      return;
    }
    // A bank the check found errors in may hold sizes and counts that were not what they hold,
    // which the builder has fitted too: said, as nothing else tells it.
    const f = bank.findings;
    const stale = f && f.kinds.some((k) => k === 1);
    E.apply(bank, result.out, what, near);
    // The parent stands in front of every byte the edit moved.
    const now = V.nodeWith(parentAt, parentKind);
    if (now >= 0) {
      const list = E.elementsOf(now);
      const pick = how === ADD ? list[list.length - 1] : how === DUPLICATE ? list[place + 1] : list[Math.min(place, list.length - 1)];
      V.batch(() => {
        V.tree.reveal(pick === undefined ? now : pick);
        V.tree.select(bank.tree.selected);
      });
    }
    V.tell(`${bank.name}: ${what}; every size and count fitted: the bank is the one velmidor --build --fit writes` +
      (stale ? '. The check found errors in the bank before: a size or count elsewhere that was not what its chunk or list holds is fitted as well' : ''), false);
    V.$('tree').focus();
  };

  // The buttons of the row selected.
  E.updateTools = () => {
    const bank = V.page.bank;
    const row = bank && bank.tree.rows[bank.tree.selected];
    const { element, container } = bank && V.nodes.count ? E.targetsOf(row) : { element: -1, container: -1 };
    const add = container >= 0 ? additionTo(container) : null;
    V.$('remove-record').disabled = element < 0;
    V.$('duplicate-record').disabled = element < 0;
    V.$('add-record').disabled = !add;
    V.$('add-record').textContent = add ? `Add a${/^[aeiou]/.test(add) ? 'n' : ''} ${add}` : 'Add';
    V.$('remove-record').title = element >= 0 ? `Take out ${describe(bank, element)} (Delete)` : 'Select a chunk or an envelope to take it out';
    V.$('duplicate-record').title = element >= 0 ? `Copy ${describe(bank, element)} behind itself (Ctrl+D)` : 'Select a chunk or an envelope to copy it';
    V.$('add-record').title = add ? `Put a new ${add} at the end of ${describe(bank, container)} (Insert)` : 'Select a program, patch, layer or envelope table to add to it';
  };

  // ---- The history ----

  // The change from before to after, as pieces in the order of the bank, each the bytes removed
  // at a place and those put there: the bytes the two share in front and behind left out, the
  // one place where the length changes (a record taken out or put in), and in front of it the
  // runs of bytes changed in place (the sizes and counts around a record, fitted). Where the bytes
  // removed or put in could stand at several places (a copy beside its original), they stand at
  // near, where that is one of them, and else at the last.
  function delta(before, after, near = -1) {
    const lb = before.length;
    const la = after.length;
    const most = Math.min(lb, la);
    let front = 0;
    while (front < most && before[front] === after[front]) ++front;
    let back = 0;
    while (back < most - front && before[lb - 1 - back] === after[la - 1 - back]) ++back;
    const grow = la - lb;
    // p: the place, in before, of the bytes removed or put in; the bytes behind it are those of
    // the other moved by grow.
    let p = lb - back;
    if (grow > 0) while (p > front && before[p - 1] === after[p - 1 + grow]) --p;
    else if (grow < 0) {
      p = la - back;
      while (p > front && after[p - 1] === before[p - 1 - grow]) --p;
    }
    if (grow !== 0) {
      const first = p;
      while (p < Math.min(lb, la) && before[p] === after[p]) ++p;
      if (near >= first && near <= p) p = near;
    }
    const hunks = [];
    for (let i = front; i < p;) {
      if (before[i] === after[i]) {
        ++i;
        continue;
      }
      let end = i + 1;
      while (end < p && before[end] !== after[end]) ++end;
      hunks.push({ at: i, removed: before.slice(i, end), inserted: after.slice(i, end) });
      i = end;
    }
    if (grow !== 0) hunks.push({ at: p, removed: before.slice(p, p + Math.max(0, -grow)), inserted: after.slice(p, p + Math.max(0, grow)) });
    return { hunks };
  }

  // The bank's bytes with the change d made (or, where undo, taken back). Every piece but the last
  // keeps its length, so each stands at the same place before and after.
  function applied(bytes, d, undo) {
    let length = bytes.length;
    for (const h of d.hunks) length += (undo ? -1 : 1) * (h.inserted.length - h.removed.length);
    const result = new Uint8Array(length);
    let from = 0;
    let to = 0;
    for (const h of d.hunks) {
      const out = undo ? h.removed : h.inserted;
      result.set(bytes.subarray(from, h.at), to);
      to += h.at - from;
      result.set(out, to);
      to += out.length;
      from = h.at + (undo ? h.inserted.length : h.removed.length);
    }
    result.set(bytes.subarray(from), to);
    return result;
  }

  // Where byte o of the bank before the change d stands after it (a byte inside the bytes it
  // changed stays at its place).
  E.shifted = (d, o, undo = false) => {
    for (const h of d.hunks) {
      const gone = undo ? h.inserted.length : h.removed.length;
      const put = undo ? h.removed.length : h.inserted.length;
      if (o >= h.at + gone) o += put - gone;
    }
    return o;
  };

  // The bytes the edits done changed, as ranges of the bank as it is.
  function changedRanges(bank) {
    let ranges = [];
    for (let i = 0; i < bank.done; ++i) {
      for (const h of bank.history[i].hunks) {
        const end = h.at + h.removed.length;
        const grow = h.inserted.length - h.removed.length;
        const next = [];
        let from = h.at;
        let to = h.at + h.inserted.length;
        for (const [a, b] of ranges) {
          if (b < h.at) next.push([a, b]);
          else if (a > end) next.push([a + grow, b + grow]);
          else {
            from = Math.min(from, a);
            to = Math.max(to, b + grow);
          }
        }
        if (to > from) next.push([from, to]);
        ranges = next.sort((x, y) => x[0] - y[0]);
      }
    }
    return ranges;
  }

  // Byte b changed by the edits done: inside a range they changed and, where the bank keeps its
  // length, not back to what it was.
  E.isChanged = (bank, b) => {
    const ranges = bank.changed;
    if (!ranges.length) return false;
    let inside = false;
    for (const [a, z] of ranges) if (b >= a && b < z) inside = true;
    if (!inside) return false;
    // Where the bank's length has changed, the bytes opened no longer stand at the places of
    // those inside a range, which are all taken as changed.
    if (bank.bytes.length !== bank.original.length) return true;
    return bank.bytes[b] !== bank.original[b];
  };

  E.unsaved = (bank) => !!bank && bank.done !== bank.saved;

  // The bank made after by an edit: the edit kept, what could have been done again dropped. near:
  // where the bytes it removes or puts in stand, where the editor knows.
  E.apply = (bank, after, what, near = -1) => {
    const d = delta(bank.bytes, after, near);
    d.what = what;
    bank.history.length = bank.done;
    bank.history.push(d);
    if (bank.saved > bank.done) bank.saved = -1;
    bank.done += 1;
    bank.changed = changedRanges(bank);
    V.setBytes(bank, after, (o) => E.shifted(d, o));
    E.update();
  };

  E.undo = () => {
    const bank = V.page.bank;
    if (!bank || bank.done === 0 || E.editing()) return;
    const d = bank.history[--bank.done];
    bank.changed = changedRanges(bank);
    V.setBytes(bank, applied(bank.bytes, d, true), (o) => E.shifted(d, o, true));
    V.tell(`${bank.name}: undone: ${d.what}`, false);
    E.update();
  };

  E.redo = () => {
    const bank = V.page.bank;
    if (!bank || bank.done === bank.history.length || E.editing()) return;
    const d = bank.history[bank.done++];
    bank.changed = changedRanges(bank);
    V.setBytes(bank, applied(bank.bytes, d, false), (o) => E.shifted(d, o));
    V.tell(`${bank.name}: done again: ${d.what}`, false);
    E.update();
  };

  E.update = () => {
    const bank = V.page.bank;
    V.$('undo').disabled = !bank || bank.done === 0;
    V.$('redo').disabled = !bank || bank.done === bank.history.length;
    V.$('undo').title = bank && bank.done > 0 ? `Undo: ${bank.history[bank.done - 1].what}` : 'Nothing to undo';
    V.$('redo').title = bank && bank.done < bank.history.length ? `Redo: ${bank.history[bank.done].what}` : 'Nothing to redo';
    V.$('download-bank').disabled = !bank || bank.done === 0;
    document.body.dataset.unsaved = String(E.unsaved(bank));
    E.updateTools();
  };

  E.saved = (bank) => {
    bank.saved = bank.done;
    E.update();
  };

  E.download = (bank) => {
    if (!bank || bank.done === 0) return;
    V.views.download(bank.bytes, `edited-${bank.name}`);
    E.saved(bank);
  };

  // Asks, in the page, whether the edits of bank not downloaded may be lost for what comes next
  // (doing: "Open other.fff"); resolves true where they may.
  E.mayLose = (bank, doing) => {
    if (!E.unsaved(bank)) return Promise.resolve(true);
    const dialog = V.$('unsaved');
    V.$('unsaved-text').textContent = `The edits of ${bank.name} are not downloaded. ${doing}, and lose them?`;
    return new Promise((resolve) => {
      const done = (answer) => {
        dialog.removeEventListener('close', onClose);
        resolve(answer);
      };
      const onClose = () => {
        if (dialog.returnValue === 'download') {
          E.download(bank);
          done(true);
        } else done(dialog.returnValue === 'lose');
      };
      dialog.addEventListener('close', onClose);
      dialog.returnValue = '';
      dialog.showModal();
    });
  };

  E.start = () => {
    V.$('undo').addEventListener('click', E.undo);
    V.$('remove-record').addEventListener('click', () => E.restructure(REMOVE));
    V.$('duplicate-record').addEventListener('click', () => E.restructure(DUPLICATE));
    V.$('add-record').addEventListener('click', () => E.restructure(ADD));
    V.$('redo').addEventListener('click', E.redo);
    document.addEventListener('keydown', (e) => {
      if (!(e.ctrlKey || e.metaKey) || e.target.tagName === 'INPUT') return;
      const key = e.key.toLowerCase();
      if (key === 'z' && !e.shiftKey) E.undo();
      else if (key === 'y' || (key === 'z' && e.shiftKey)) E.redo();
      else return;
      e.preventDefault();
    });
    window.addEventListener('beforeunload', (e) => {
      if (!E.unsaved(V.page.bank)) return;
      e.preventDefault();
      e.returnValue = '';
    });
    V.$('download-bank').addEventListener('click', () => E.download(V.page.bank));
  };
})();
