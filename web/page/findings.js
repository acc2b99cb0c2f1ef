// The findings: the lines of --check over the bank, walked once for the offset each names, its
// kind and where its line begins, and shown as a list of which only the rows in view exist, their
// text made again from the check as the dump's is. Each leads to its byte; the selection's
// findings are marked and scrolled to.
'use strict';

(() => {
  const V = window.Velmidor;
  const F = { list: null };
  V.findings = F;

  const COLON = 58;
  const SPACE = 32;

  // The check's lines of the bank as a source of lines (views.js), with the offset each names
  // (-1 for a line that names none) and its kind (0 none, 1 error, 2 warning).
  F.make = (bank) => {
    const prefix = new TextEncoder().encode(bank.name);
    let offsets = new Float64Array(1024);
    let kinds = new Uint8Array(1024);
    let count = 0;
    const src = V.views.source(bank, 'check', (bytes, from, to) => {
      if (count === offsets.length) {
        const o = new Float64Array(count * 2);
        o.set(offsets);
        offsets = o;
        const k = new Uint8Array(count * 2);
        k.set(kinds);
        kinds = k;
      }
      parseLine(bytes, from, to, prefix, offsets, kinds, count++);
    });
    src.offsets = offsets.slice(0, count);
    src.kinds = kinds.slice(0, count);
    src.count = count;
    src.located = 0;
    for (let i = 0; i < count; ++i) if (src.offsets[i] >= 0) ++src.located;
    return src;
  };

  // path:OFFSET: error: ... or path:OFFSET: warning: ...: read behind the bank's name, written
  // as the check writes it, where the line begins with it, and otherwise at the first place
  // that reads so.
  function parseLine(text, at, end, prefix, offsets, kinds, line) {
    offsets[line] = -1;
    kinds[line] = 0;
    let named = prefix.length < end - at;
    for (let i = 0; named && i < prefix.length; ++i) named = text[at + i] === prefix[i];
    for (let p = named ? at + prefix.length : at; p < end; ++p) {
      if (text[p] === COLON) {
        let q = p + 1;
        let value = 0;
        while (q < end && text[q] >= 48 && text[q] <= 57) value = value * 10 + (text[q++] - 48);
        const kind = text[q + 2] === 101 ? 1 : text[q + 2] === 119 ? 2 : 0;  // 'e', 'w'
        if (q > p + 1 && text[q] === COLON && text[q + 1] === SPACE && kind) {
          offsets[line] = value;
          kinds[line] = kind;
          return;
        }
      }
      if (named) return;
    }
  }

  // The text of line i, or null while it is being made.
  F.lineText = (bank, i) => {
    const lines = V.views.linesOf(bank, bank.findings, i, i + 1, true);
    return lines ? lines[0] : null;
  };

  // The first finding at or behind byte b (the check tells them in the order of their offsets).
  F.firstAt = (f, b) => {
    let lo = 0;
    let hi = f.count;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (f.offsets[mid] < b) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };

  F.start = () => {
    F.list = V.views.lists.check = V.itemList(V.$('findings'), {
      label: 'The findings of the check',
      count: () => (V.page.bank && V.page.bank.findings ? V.page.bank.findings.count : 0),
      texts: (first, last) => (first < last ? V.views.linesOf(V.page.bank, V.page.bank.findings, first, last) : null),
      item: (i, texts, first) => {
        const f = V.page.bank.findings;
        return { kind: ['ok', 'error', 'warning'][f.kinds[i]], text: texts ? texts[i - first] : null };
      },
      activate: (i) => F.goTo(i),
    });
  };

  F.show = (bank) => {
    const f = bank.findings;
    V.$('tab-findings').textContent = f ? `Findings (${V.count(f.located)})` : 'Findings';
    F.list.reset();
  };

  F.goTo = (i) => {
    const bank = V.page.bank;
    const f = bank.findings;
    const offset = f.offsets[i];
    if (offset < 0) return;
    const size = bank.bytes.length;
    F.list.state.current = i;
    if (offset < size) V.select(offset, offset + 1, 'findings');
    else {
      V.select(size, size, 'findings');
      V.$('byte-info').textContent = `byte ${offset}: the end of the file`;
    }
  };

  // The findings that name a byte of [from, to) marked, the first of them (or the first behind
  // from) scrolled into view.
  F.follow = (from, to) => {
    const f = V.page.bank.findings;
    if (!f || f.count === 0) return;
    const first = F.firstAt(f, from);
    let last = first;
    while (last < f.count && f.offsets[last] >= 0 && (f.offsets[last] < to || (to === from && f.offsets[last] === from))) ++last;
    F.list.mark(first, last);
    if (first >= last && first < f.count) F.list.show(first, true);
  };
})();
