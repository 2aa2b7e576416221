// ---- spanning trees: the graph, the entry being examined, the edges accepted, rejected or offered

const edgeKey = (u, v) => (u < v ? u + "-" + v : v + "-" + u);
const weightText = (w) => w.toLocaleString("en-US");

const graphView = {
  legend() {
    return [["#2ca02c", "tree edge"], ["#d62728", "rejected: would close a cycle"], ["#ff9f1c", "best offer"],
      ["#000", "entry examined now"], ["#4a78c2", "vertex"], ["#2ca02c", "vertex taken"]];
  },
  init(scene, host) {
    const places = scene.result.places;
    const xs = places.map((p) => p[0]);
    const ys = places.map((p) => p[1]);
    const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
    const at = (v) => [50 + ((places[v][0] - x0) / (x1 - x0 || 1)) * 640, 36 + ((places[v][1] - y0) / (y1 - y0 || 1)) * 448];
    this.edges = scene.result.edges.map(([u, v, w]) => ({ key: edgeKey(u, v), u, v, w, from: at(u), to: at(v) }));
    // Each weight where no other weight was put: at the middle of its edge, or slid along it.
    const placed = [];
    for (const e of this.edges) {
      const along = [0.5, 0.35, 0.65, 0.25, 0.75].map((t) => [e.from[0] + (e.to[0] - e.from[0]) * t, e.from[1] + (e.to[1] - e.from[1]) * t]);
      e.label = along.find(([x, y]) => placed.every(([px, py]) => Math.abs(px - x) > 16 || Math.abs(py - y) > 11)) || along[0];
      placed.push(e.label);
    }
    this.vertices = places.map((_, v) => at(v));
    this.box = document.createElement("div");
    host.append(this.box);
    // Kruskal's entries in the order its sort makes, filled in as the sort spends its comparisons, then marked as
    // each is examined.
    const sort = scene.kinds.findIndex((kind) => kind.key === "sort");
    this.sorting = sort >= 0;
    if (this.sorting) {
      const shares = scene.steps.filter((step) => step[0] === sort);
      this.comparisons = shares.reduce((sum, step) => sum + step[1], 0);
      this.entries = shares.length;
      this.list = document.createElement("div");
      this.list.className = "entries";
      host.append(this.list);
    }
    return { status: {}, offers: {}, taken: {}, roots: [], current: null, order: [], spent: 0, verdicts: [] };
  },
  clone(s) {
    return { status: { ...s.status }, offers: { ...s.offers }, taken: { ...s.taken }, roots: s.roots.slice(), current: s.current,
      order: s.order.slice(), spent: s.spent, verdicts: s.verdicts.slice() };
  },
  apply(s, key, args) {
    if (key === "sort") {
      s.spent += args[0];
      s.order.push(args.slice(1));
    } else if (key === "examine" || key === "pass over") {
      s.verdicts.push(key === "examine" ? "" : "passed");
      if (key === "examine") s.current = edgeKey(args[0], args[1]);
    } else if (key === "join" || key === "reject again") {
      s.verdicts[s.verdicts.length - 1] = key === "join" ? "tree" : "again";
      if (key === "join") s.status[s.current] = "tree";
    } else if (key === "reject") {
      s.verdicts[s.verdicts.length - 1] = "rejected";
      if (s.status[edgeKey(args[0], args[1])] !== "tree") s.status[edgeKey(args[0], args[1])] = "rejected";
    }
    else if (key === "root") s.roots.push(args[0]);
    else if (key === "take") {
      s.taken[args[0]] = true;
      if (s.offers[args[0]]) s.status[s.offers[args[0]]] = "tree";
    } else if (key === "improve") {
      const [v, , u] = args;
      if (s.offers[v]) delete s.status[s.offers[v]];
      s.offers[v] = edgeKey(u, v);
      s.status[s.offers[v]] = "offer";
    }
  },
  draw(s, key, args, finished) {
    const style = { tree: 'stroke="#2ca02c" stroke-width="4"', rejected: 'stroke="#d62728" stroke-dasharray="5 4" stroke-width="2"',
      offer: 'stroke="#ff9f1c" stroke-width="3"' };
    const lines = this.edges.map((e) => {
      const now = !finished && e.key === s.current;
      const look = now ? 'stroke="#000" stroke-width="5"' : style[s.status[e.key]] || 'stroke="#ccc" stroke-width="1.5"';
      const [mx, my] = e.label;
      return `<line x1="${e.from[0]}" y1="${e.from[1]}" x2="${e.to[0]}" y2="${e.to[1]}" ${look}/>` +
        (this.edges.length <= 60 ? `<text x="${mx}" y="${my + 3}" font-size="10" fill="#555" text-anchor="middle" paint-order="stroke" stroke="#fff" stroke-width="3">${weightText(e.w)}</text>` : "");
    }).join("");
    const dots = this.vertices.map(([x, y], v) =>
      `<circle cx="${x}" cy="${y}" r="${s.roots.includes(v) ? 9 : 6}" fill="${s.taken[v] ? "#2ca02c" : "#4a78c2"}"/>` +
      `<text x="${x + 8}" y="${y - 8}" font-size="11">${v}</text>`).join("");
    this.box.innerHTML = `<svg class="graph" viewBox="0 0 760 520">${lines}${dots}</svg>`;
    if (this.sorting) this.drawList(s, key, finished);
  },
  drawList(s, key, finished) {
    const now = !finished && key !== null && key !== "sort" ? s.verdicts.length - 1 : -1;
    const chips = s.order.map(([u, v, w], rank) => {
      const classes = ["entry", s.verdicts[rank] || "", rank === now ? "now" : "",
        !finished && key === "sort" && rank === s.order.length - 1 ? "newest" : ""].join(" ");
      return `<span class="${classes}">${u} → ${v === null ? "·" : v}: ${weightText(w)}</span>`;
    }).join("");
    this.list.innerHTML = `<div class="entries-head">entries in the order the sort makes, shown as it spends its ` +
      `comparisons: <b>${s.order.length}</b> of ${this.entries}, <b>${s.spent}</b> of ${this.comparisons} comparisons</div>` +
      `<div class="chips">${chips}</div>`;
    // The entry of the moment stays in view in a long list.
    const box = this.list.querySelector(".chips");
    const mark = box.querySelector(".now, .newest");
    if (mark && (mark.offsetTop < box.scrollTop || mark.offsetTop + mark.offsetHeight > box.scrollTop + box.clientHeight)) {
      box.scrollTop = mark.offsetTop - box.clientHeight / 2;
    }
  },
  describe(s, key, args) {
    switch (key) {
      case "sort": {
        const [, u, v, w] = args;
        return `${s.spent} of ${this.comparisons} comparisons spent; entry ${s.order.length} of ${this.entries} in ` +
          `weight order: ${u} → ${v === null ? "no vertex" : v}, ${weightText(w)}`;
      }
      case "examine": return `${args[0]} → ${args[1]}, weight ${weightText(args[2])}`;
      case "pass over": return `from ${args[0]}, weight ${weightText(args[1])}`;
      case "find": return `find(${args[0]}) = ${args[1]}`;
      case "join": return `roots ${args[0]} and ${args[1]} differ`;
      case "reject again": return `(${args[0]}, ${args[1]})`;
      case "reject": return `${args[0]} and ${args[1]} are already connected`;
      case "root": return `at vertex ${args[0]}`;
      case "take": return `${args[0]} joins the tree`;
      case "improve": return `vertex ${args[0]}: weight ${weightText(args[1])} from ${args[2]}`;
      default: return "";
    }
  },
};

VIEWS.graph = () => Object.create(graphView);
