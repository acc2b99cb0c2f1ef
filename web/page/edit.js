// Edits: a field or a text of the tree written anew, the bank then the one --build writes from
// the bank's document so edited; every edit undone and done again, back to the bytes opened; the
// bytes an edit changed marked; a warning before edits not yet downloaded are lost.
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

  // ---- The history ----

  // The change from before to after: the bytes they share in front and behind, and what stands
  // between them in each.
  function delta(before, after) {
    const most = Math.min(before.length, after.length);
    let front = 0;
    while (front < most && before[front] === after[front]) ++front;
    let back = 0;
    while (back < most - front && before[before.length - 1 - back] === after[after.length - 1 - back]) ++back;
    return { at: front, removed: before.slice(front, before.length - back), inserted: after.slice(front, after.length - back) };
  }

  function applied(bytes, d, undo) {
    const out = undo ? d.removed : d.inserted;
    const gone = undo ? d.inserted.length : d.removed.length;
    const result = new Uint8Array(bytes.length - gone + out.length);
    result.set(bytes.subarray(0, d.at));
    result.set(out, d.at);
    result.set(bytes.subarray(d.at + gone), d.at + out.length);
    return result;
  }

  // Where byte o of the bank before the change d stands after it (a byte inside the bytes it
  // changed stays at its place).
  E.shifted = (d, o, undo = false) => {
    const gone = undo ? d.inserted.length : d.removed.length;
    const put = undo ? d.removed.length : d.inserted.length;
    return o < d.at + gone ? o : o + put - gone;
  };

  // The bytes the edits done changed, as ranges of the bank as it is.
  function changedRanges(bank) {
    let ranges = [];
    for (let i = 0; i < bank.done; ++i) {
      const d = bank.history[i];
      const end = d.at + d.removed.length;
      const grow = d.inserted.length - d.removed.length;
      const next = [];
      let from = d.at;
      let to = d.at + d.inserted.length;
      for (const [a, b] of ranges) {
        if (b < d.at) next.push([a, b]);
        else if (a > end) next.push([a + grow, b + grow]);
        else {
          from = Math.min(from, a);
          to = Math.max(to, b + grow);
        }
      }
      if (to > from) next.push([from, to]);
      ranges = next.sort((x, y) => x[0] - y[0]);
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
    return bank.bytes.length !== bank.original.length || bank.bytes[b] !== bank.original[b];
  };

  E.unsaved = (bank) => !!bank && bank.done !== bank.saved;

  // The bank made after by an edit: the edit kept, what could have been done again dropped.
  E.apply = (bank, after, what) => {
    const d = delta(bank.bytes, after);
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
  };

  E.saved = (bank) => {
    bank.saved = bank.done;
    E.update();
  };

  // Asks, in the page, whether the edits not downloaded may be lost for what comes next (the
  // name of the next bank); resolves true where they may.
  E.mayLose = (bank, next) => {
    if (!E.unsaved(bank)) return Promise.resolve(true);
    const dialog = V.$('unsaved');
    V.$('unsaved-text').textContent = `The edits of ${bank.name} are not downloaded. Open ${next}, and lose them?`;
    return new Promise((resolve) => {
      const done = (answer) => {
        dialog.removeEventListener('close', onClose);
        resolve(answer);
      };
      const onClose = () => {
        if (dialog.returnValue === 'download') {
          V.$('download-bank').click();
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
    V.$('download-bank').addEventListener('click', () => {
      const bank = V.page.bank;
      if (!bank || bank.done === 0) return;
      V.views.download(bank.bytes, `edited-${bank.name}`);
      E.saved(bank);
    });
  };
})();
