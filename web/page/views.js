// The views under the tree and the bytes: their tabs, the text dump and the document of --json,
// the repair. A dump or a document is not held whole, where it is large: it is walked once for
// where its lines begin, a point every few lines, and the lines in view are made again from the
// walk, which the module ends as soon as it has written them. The document is shown with a
// member to a line, indented, from the same bytes the program writes.
'use strict';

(() => {
  const V = window.Velmidor;
  const W = { lists: {} };
  V.views = W;

  const EVERY = 64;                  // lines from one point to the next
  const HOLD = 4 * 1024 * 1024;      // an output of up to this many bytes is held whole
  const AROUND = 1500;               // lines made on either side of those in view
  const QUICK = 12;                  // ms: a walk this quick is made again at once, while scrolling
  const HOW = { dump: 0, json: 1, check: 2 };
  const NEWLINE = 10;

  // ---- The document, a member to a line ----

  // What the lines are made of, carried from one piece of the document to the next. modes holds,
  // for each object and list open, whether its members stand on lines of their own (1: an object,
  // a list of objects, lists or texts) or on one line (0: a list of numbers). A line begins only
  // where every level open breaks its members, so a point of the index is its offset and depth.
  const openingState = (depth) => ({ modes: new Array(depth).fill(1), pending: true, opening: 0, inString: false, escape: false });

  // The document's bytes [from, to) at offset base, through state: each line's beginning told to
  // onLine(offset, depth) and, where out is given, the lines written to it.
  function layOut(bytes, from, to, base, state, onLine, out) {
    const m = state.modes;
    let pending = state.pending;
    let opening = state.opening;  // the bracket or brace just written, whose first member decides
    let inString = state.inString;
    let escape = state.escape;
    const put = out ? (c) => out.put(c) : null;
    const line = (at, depth, indent) => {
      if (onLine) onLine(base + at, depth);
      if (out) out.line(indent);
    };
    for (let p = from; p < to; ++p) {
      const c = bytes[p];
      if (inString) {
        if (put) put(c);
        if (escape) escape = false;
        else if (c === 92) escape = true;
        else if (c === 34) inString = false;
        continue;
      }
      if (c === 32 || c === 10 || c === 13 || c === 9) continue;
      if (opening) {
        const close = opening === 123 ? 125 : 93;
        const wasOpening = opening;
        opening = 0;
        if (c === close) {
          if (put) put(c);
          continue;
        }
        const breaks = wasOpening === 123 || c === 123 || c === 91 || c === 34;
        m.push(breaks ? 1 : 0);
        if (breaks) pending = true;
      }
      if (c === 125 || c === 93) {
        const depth = m.length;
        if (m.pop() === 1) {
          line(p, depth, m.length);
          pending = false;
        }
        if (put) put(c);
        continue;
      }
      if (c === 44) {
        if (put) put(c);
        if (m.length && m[m.length - 1] === 1) pending = true;
        else if (put) put(32);
        continue;
      }
      if (c === 58) {
        if (put) {
          put(c);
          put(32);
        }
        continue;
      }
      if (pending) {
        line(p, m.length, m.length);
        pending = false;
      }
      if (put) put(c);
      if (c === 34) inString = true;
      else if (c === 123 || c === 91) opening = c;
    }
    state.pending = pending;
    state.opening = opening;
    state.inString = inString;
    state.escape = escape;
  }

  // Where the lines are written: bytes, the lines joined by line breaks, each indented.
  function lineWriter() {
    let buf = new Uint8Array(1 << 16);
    let len = 0;
    let lines = 0;
    const room = (n) => {
      if (len + n <= buf.length) return;
      const more = new Uint8Array(Math.max(buf.length * 2, len + n));
      more.set(buf.subarray(0, len));
      buf = more;
    };
    return {
      put(c) {
        room(1);
        buf[len++] = c;
      },
      line(indent) {
        room(indent * 2 + 1);
        if (lines++ > 0) buf[len++] = NEWLINE;
        buf.fill(32, len, len + indent * 2);
        len += indent * 2;
      },
      text: () => V.textOf(buf.subarray(0, len)),
    };
  }

  // ---- A dump or a document, by lines ----

  // Walks the bank for how's output, handing each piece with its offset to each(piece, at); a
  // piece may say, by returning false, that nothing more is wanted.
  W.walkOutput = walkOutput;
  function walkOutput(bank, how, each) {
    let at = 0;
    let stopped = false;
    V.call('velmidor_tell', [how, bank.name], [(piece) => {
      if (stopped) return;
      if (each(piece, at) === false) {
        stopped = true;
        V.stopReading();
      }
      at += piece.length;
    }, () => {}]);
    return at;
  }

  // The lines of which's output of the bank: how many, the offset of every EVERY-th line's
  // beginning and, for the document, its depth; the output itself where it is small. For the
  // dump and the check, eachLine(bytes, from, to) is handed each whole line, where given.
  W.source = (bank, which, eachLine = null) => {
    const started = performance.now();
    const points = [0];
    const depths = [0];
    let lines = 0;
    const held = [];
    let heldBytes = 0;
    const json = which === 'json';
    const state = openingState(0);
    const onLine = (at, depth) => {
      if (lines > 0 && lines % EVERY === 0) {
        points.push(at);
        depths.push(depth);
      }
      ++lines;
    };
    let last = NEWLINE;
    let carried = new Uint8Array(0);  // the beginning of a line the last piece ended inside
    const total = walkOutput(bank, HOW[which], (piece, at) => {
      if (heldBytes <= HOLD) {
        held.push(piece.slice());
        heldBytes += piece.length;
      }
      if (json) {
        layOut(piece, 0, piece.length, at, state, onLine, null);
        return true;
      }
      // A line begins at each byte behind a line break.
      if (piece.length && last === NEWLINE) onLine(at, 0);
      let from = 0;
      for (let p = piece.indexOf(NEWLINE); p >= 0; p = piece.indexOf(NEWLINE, p + 1)) {
        if (eachLine) {
          if (carried.length) {
            const whole = V.concat([carried, piece.subarray(0, p)]);
            eachLine(whole, 0, whole.length);
            carried = new Uint8Array(0);
          } else eachLine(piece, from, p);
        }
        from = p + 1;
        if (p + 1 < piece.length) onLine(at + p + 1, 0);
      }
      if (eachLine && from < piece.length) carried = V.concat([carried, piece.subarray(from)]);
      if (piece.length) last = piece[piece.length - 1];
      return true;
    });
    if (eachLine && carried.length) eachLine(carried, 0, carried.length);
    const src = {
      which, lines, total,
      points: Float64Array.from(points), depths: Uint8Array.from(depths),
      held: heldBytes <= HOLD ? V.concat(held) : null,
      walked: performance.now() - started,
      cache: null,
    };
    return src;
  };

  // The output's bytes [from, to): held, or had from a walk that ends behind them.
  function bytesOf(bank, src, from, to) {
    if (src.held) return src.held.subarray(from, to);
    const wanted = new Uint8Array(to - from);
    walkOutput(bank, HOW[src.which], (piece, at) => {
      const a = Math.max(from, at);
      const b = Math.min(to, at + piece.length);
      if (a < b) wanted.set(piece.subarray(a - at, b - at), a - from);
      return at + piece.length < to;
    });
    return wanted;
  }

  // Lines [first, last) made into the source's cache, with AROUND more on either side.
  function make(bank, src, first, last) {
    const a = Math.max(0, Math.floor((first - AROUND) / EVERY));
    const b = Math.min(src.points.length, Math.ceil((last + AROUND) / EVERY));
    const from = src.points[a];
    const to = b < src.points.length ? src.points[b] : src.total;
    const bytes = bytesOf(bank, src, from, to);
    let text;
    if (src.which === 'json') {
      const out = lineWriter();
      layOut(bytes, 0, bytes.length, from, openingState(src.depths[a]), null, out);
      text = out.text();
    } else {
      text = V.textOf(bytes);
      if (text.endsWith('\n')) text = text.slice(0, -1);
    }
    src.cache = { first: a * EVERY, lines: text.split('\n') };
  }

  const covers = (src, first, last) => src.cache && first >= src.cache.first && Math.min(last, src.lines) <= src.cache.first + src.cache.lines.length;

  // The lines [first, last), or null where they are to be made when the view stops moving
  // (made at once where now, or where they follow on from those made, as the view is scrolled).
  W.linesOf = (bank, src, first, last, now = false) => {
    const slow = !src.held && src.walked > QUICK;
    const c = src.cache;
    if (!covers(src, first, last)) {
      const near = c && first < c.first + c.lines.length + (last - first) * 2 && last > c.first - (last - first) * 2;
      if (slow && !now && !near) {
        // Jumped to: made once the view rests there.
        clearTimeout(timers.rest);
        timers.rest = setTimeout(() => remake(bank, src), 80);
        return null;
      }
      make(bank, src, first, last);
    } else if (slow && !timers.ahead) {
      // Near an end of what is made: made again around the view, before it gets there.
      if ((c.first > 0 && first - c.first < AROUND / 3) || (c.first + c.lines.length < src.lines && c.first + c.lines.length - last < AROUND / 3)) {
        timers.ahead = setTimeout(() => {
          timers.ahead = 0;
          remake(bank, src);
        }, 30);
      }
    }
    return src.cache.lines.slice(first - src.cache.first, Math.min(last, src.lines) - src.cache.first);
  };

  const timers = { rest: 0, ahead: 0 };
  // The lines around the rows the view shows now made, and drawn.
  function remake(bank, src) {
    const list = W.lists[src.which];
    if (V.page.bank !== bank || (bank.texts[src.which] !== src && bank.findings !== src)) return;
    make(bank, src, list.first, list.first + list.inView() + 2);
    list.redraw();
  }

  // ---- The text views ----

  function drawText(which) {
    return (first, last, list) => {
      const bank = V.page.bank;
      const src = bank && bank.texts[which];
      if (!src) {
        list.rows.textContent = '';
        return;
      }
      const lines = W.linesOf(bank, src, first, last);
      let html = '';
      if (lines === null) for (let i = first; i < last; ++i) html += '<div class="row pending">…</div>';
      else for (const l of lines) html += `<div class="row">${V.escapeHtml(l)}</div>`;
      list.rows.innerHTML = html;
      list.element.dataset.first = String(first);
    };
  }

  // The dump or the document of the bank shown, made when first shown.
  W.showText = async (which) => {
    const bank = V.page.bank;
    if (!bank) return;
    const note = V.$(`${which}-note`);
    if (which === 'json' && bank.bytes.length > V.LARGEST_DOCUMENT_BANK) {
      bank.texts.json = null;
      V.$('download-json').disabled = true;
      note.hidden = false;
      note.textContent = `The document of a bank of ${V.count(bank.bytes.length)} bytes is not made here: velmidor --json writes it.`;
      W.lists.json.refresh();
      return;
    }
    note.hidden = true;
    V.$(`download-${which}`).disabled = false;
    if (!bank.texts[which]) {
      if (bank.bytes.length > HOLD) {
        V.progress(which === 'json' ? 'Making the lines of the document…' : 'Making the lines of the dump…');
        await V.nextFrame();
        if (V.page.bank !== bank) return;
      }
      bank.texts[which] = W.source(bank, which);
      V.progress(null);
    }
    W.lists[which].refresh();
  };

  // ---- Downloads ----

  W.download = (bytes, name) => {
    const url = URL.createObjectURL(bytes instanceof Blob ? bytes : new Blob([bytes], { type: 'application/octet-stream' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  };

  // The whole output, as the program writes it, for the file the user saves.
  function downloadText(which) {
    const bank = V.page.bank;
    const pieces = [];
    walkOutput(bank, HOW[which], (piece) => { pieces.push(piece.slice()); });
    W.download(new Blob(pieces, { type: which === 'json' ? 'application/json' : 'text/plain' }), `${bank.name}.${which === 'json' ? 'json' : 'txt'}`);
  }

  // ---- The repair ----

  function repair() {
    const bank = V.page.bank;
    const result = V.call('velmidor_repair', [bank.name]);
    const lines = V.textOf(result.err);
    bank.repaired = result.status === 0 ? result.out : null;
    bank.repairLines = result.status === 0 ? lines || `${bank.name}: nothing to repair, the bank comes back as it is` : lines;
    W.showRepair(bank);
  }
  W.showRepair = (bank) => {
    V.$('download-repair').disabled = !bank.repaired;
    V.$('repair-lines').textContent = bank.repairLines;
  };

  // ---- The tabs ----

  W.selectTab = (tab, focus = false) => {
    for (const t of document.querySelectorAll('[role="tab"]')) {
      const on = t === tab;
      t.setAttribute('aria-selected', String(on));
      t.tabIndex = on ? 0 : -1;
      V.$(t.getAttribute('aria-controls')).hidden = !on;
    }
    if (focus) tab.focus();
    W.showTab();
  };
  W.selectedTab = () => document.querySelector('[role="tab"][aria-selected="true"]').id.slice(4);
  // What the tab selected shows, for the bank shown.
  W.showTab = () => {
    const which = W.selectedTab();
    if (which === 'dump' || which === 'json') W.showText(which);
    if (which === 'findings') V.findings.list.refresh();
    if (which === 'results') V.search.list.refresh();
  };

  W.start = () => {
    for (const which of ['dump', 'json']) {
      const element = V.$(which);
      W.lists[which] = V.virtualList(element, { count: () => (V.page.bank && V.page.bank.texts[which] ? V.page.bank.texts[which].lines : 0), draw: drawText(which) });
      element.addEventListener('keydown', (e) => V.scrollKeys(W.lists[which], e));
      V.$(`download-${which}`).addEventListener('click', () => downloadText(which));
    }
    const tabs = [...document.querySelectorAll('[role="tab"]')];
    tabs.forEach((tab, i) => {
      tab.addEventListener('click', () => W.selectTab(tab));
      tab.addEventListener('keydown', (e) => {
        const to = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: tabs.length - 1 }[e.key];
        if (to === undefined) return;
        e.preventDefault();
        W.selectTab(tabs[(to + tabs.length) % tabs.length], true);
      });
    });
    V.$('repair').addEventListener('click', repair);
    V.$('download-repair').addEventListener('click', () => {
      const bank = V.page.bank;
      if (bank && bank.repaired) W.download(bank.repaired, `repaired-${bank.name}`);
    });
  };
})();
