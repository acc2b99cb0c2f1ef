// The one list that every view scrolls: only the rows in view exist, whatever the count, drawn
// again as it moves. A list taller than the browser lets an element be is scaled into that
// height, its scroll bar standing for its rows in proportion; the wheel, the keys and every move
// the page makes go by rows, so that nothing is passed over unseen at any scale.
'use strict';

(() => {
  const V = window.Velmidor;

  // A change that moves several lists (a selection: the tree, the bytes, the findings) moves
  // each first and draws them all after, so that no list's scroll waits for the browser to lay
  // out the rows just drawn in another.
  let batching = 0;
  const waiting = new Set();
  V.batch = (change) => {
    ++batching;
    try {
      return change();
    } finally {
      if (--batching === 0) {
        const lists = [...waiting];
        waiting.clear();
        for (const list of lists) list.redraw();
      }
    }
  };

  // element: the scrolled box, holding a .space (the list's height) and a .rows (the rows drawn);
  // count(): how many rows; draw(first, last, list): draws rows [first, last) into list.rows.
  V.virtualList = (element, { count, draw }) => {
    const list = {
      element,
      space: element.querySelector('.space'),
      rows: element.querySelector('.rows'),
      first: 0,
      ours: -1,        // the scrollTop the list set itself, whose scroll event is its own
      carried: 0,      // rows of the wheel not yet moved
    };
    // The height of the box, as its observer last saw it, so that no move has the browser lay
    // out the page again only to tell it.
    const height = () => (list.height === undefined ? element.clientHeight : list.height);
    const geometry = () => {
      const total = count();
      const inView = Math.max(1, Math.floor(height() / V.ROW));
      const full = total * V.ROW;
      return { total, inView, scaled: full > V.SPACE, space: Math.min(full, V.SPACE), maxFirst: Math.max(0, total - inView) };
    };
    list.inView = () => geometry().inView;
    list.total = count;

    function paint(g) {
      if (batching) {
        waiting.add(list);
        return;
      }
      const last = Math.min(g.total, list.first + g.inView + 2);
      list.rows.style.top = `${g.scaled ? element.scrollTop : list.first * V.ROW}px`;
      draw(list.first, last, list);
    }

    // Puts row first at the top of the view and draws.
    list.moveTo = (first) => {
      const g = geometry();
      list.first = Math.max(0, Math.min(Math.round(first), g.maxFirst));
      if (list.space.style.height !== `${g.space}px`) list.space.style.height = `${g.space}px`;
      const top = g.scaled ? (g.maxFirst ? (list.first / g.maxFirst) * (g.space - height()) : 0) : list.first * V.ROW;
      // Written only where it moves: a write has the browser lay out what changed before.
      if (Math.abs(top - list.ours) >= 0.5) {
        element.scrollTop = top;
        list.ours = element.scrollTop;
      }
      paint(g);
    };
    list.scrollBy = (rows) => list.moveTo(list.first + rows);
    // The count or the height has changed: the same first row, drawn again.
    list.refresh = () => list.moveTo(list.first);
    list.redraw = () => paint(geometry());
    // Row r into view: where it is outside, at the middle (center) or at the nearer edge.
    list.show = (r, center = true) => {
      const g = geometry();
      if (r >= list.first && r < list.first + g.inView) {
        list.refresh();
        return;
      }
      if (center) list.moveTo(r - Math.floor(g.inView / 2));
      else list.moveTo(r < list.first ? r : r - g.inView + 1);
    };
    list.isShown = (r) => r >= list.first && r < list.first + geometry().inView;

    element.addEventListener('scroll', () => {
      if (Math.abs(element.scrollTop - list.ours) < 1) return;
      // Moved by its scroll bar: the row the bar stands at.
      const g = geometry();
      list.first = g.scaled
        ? Math.round((element.scrollTop / Math.max(1, g.space - height())) * g.maxFirst)
        : Math.min(Math.floor(element.scrollTop / V.ROW), g.maxFirst);
      list.ours = -1;
      paint(g);
    });
    element.addEventListener('wheel', (e) => {
      if (e.ctrlKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) return;
      e.preventDefault();
      const g = geometry();
      const rows = e.deltaMode === 1 ? e.deltaY : e.deltaMode === 2 ? e.deltaY * g.inView : e.deltaY / V.ROW;
      list.carried += rows;
      let whole = Math.trunc(list.carried);
      list.carried -= whole;
      // Never more than a view at a time, so that no row goes by undrawn.
      whole = Math.max(-(g.inView - 1), Math.min(g.inView - 1, whole)) || Math.sign(whole);
      if (whole) V.batch(() => list.scrollBy(whole));
    }, { passive: false });
    // Drawn again where the rows in view are more or fewer than before.
    let seen = -1;
    new ResizeObserver((entries) => {
      list.height = entries[entries.length - 1].contentRect.height;
      const inView = geometry().inView;
      if (inView !== seen) {
        seen = inView;
        list.refresh();
      }
    }).observe(element);
    return list;
  };

  // The keys of a list that is read rather than walked: the view moves, by rows.
  V.scrollKeys = (list, e) => {
    const inView = list.inView();
    switch (e.key) {
      case 'ArrowDown': list.scrollBy(1); break;
      case 'ArrowUp': list.scrollBy(-1); break;
      case 'PageDown': list.scrollBy(inView - 1); break;
      case 'PageUp': list.scrollBy(-(inView - 1)); break;
      case 'Home': list.moveTo(0); break;
      case 'End': list.moveTo(list.total()); break;
      default: return false;
    }
    e.preventDefault();
    return true;
  };

  // A list of items, each leading somewhere (the findings, the results of a search): one is the
  // current, which the keys move and Enter or a click goes to. item(i, texts, first) gives its
  // class and its text (null while it is being made), texts being what texts(first, last) gave
  // for the rows drawn, where it is given; activate(i) goes there.
  V.itemList = (element, { count, item, activate, label, texts = () => null }) => {
    const state = { current: -1, marked: [0, 0] };  // the items [from, to) marked as the selection's
    const list = V.virtualList(element, {
      count,
      draw: (first, last) => {
        const digits = String(count()).length;
        const made = texts(first, last);
        let html = '';
        for (let i = first; i < last; ++i) {
          const it = item(i, made, first);
          const classes = `row item ${it.kind}${i === state.current ? ' current' : ''}${i >= state.marked[0] && i < state.marked[1] ? ' marked' : ''}`;
          html += `<div class="${classes}" id="${element.id}-${i}" role="option" aria-selected="${i === state.current}" data-i="${i}">` +
            `<span class="number">${String(i + 1).padStart(digits, ' ')}</span>${it.text === null ? '…' : V.escapeHtml(it.text)}</div>`;
        }
        list.rows.innerHTML = html;
        if (state.current >= first && state.current < last) element.setAttribute('aria-activedescendant', `${element.id}-${state.current}`);
        else element.removeAttribute('aria-activedescendant');
      },
    });
    list.state = state;
    element.setAttribute('aria-label', label);
    list.select = (i, go = true) => {
      if (i < 0 || i >= count()) return;
      state.current = i;
      list.show(i, false);
      if (go) activate(i);
    };
    list.mark = (from, to) => {
      state.marked = [from, to];
      if (from < to && !(list.isShown(from))) list.show(from, true);
      else list.redraw();
    };
    list.reset = () => {
      state.current = -1;
      state.marked = [0, 0];
      list.moveTo(0);
    };
    element.addEventListener('click', (e) => {
      const row = e.target.closest('.row');
      if (row) V.batch(() => list.select(Number(row.dataset.i)));
    });
    element.addEventListener('keydown', (e) => V.batch(() => {
      const n = count();
      const inView = list.inView();
      const at = state.current;
      switch (e.key) {
        case 'ArrowDown': list.select(Math.min(n - 1, at + 1)); break;
        case 'ArrowUp': list.select(Math.max(0, at - 1)); break;
        case 'PageDown': list.select(Math.min(n - 1, at + inView - 1)); break;
        case 'PageUp': list.select(Math.max(0, at - (inView - 1))); break;
        case 'Home': list.select(0); break;
        case 'End': list.select(n - 1); break;
        case 'Enter': if (at >= 0) activate(at); break;
        default: return;
      }
      e.preventDefault();
    }));
    return list;
  };
})();
