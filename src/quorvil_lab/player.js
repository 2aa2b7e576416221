"use strict";
// Plays a scene written by quorvil_lab.scenes: the steps of one traced run, with a view per family.
// Opening the page as FILE.html#end shows the last step; #step=K shows step K.

const errors = document.getElementById("errors");
function reportError(message) {
  errors.textContent += message + "\n";
  document.body.dataset.errors = "yes";
}
window.addEventListener("error", (event) => reportError("error: " + event.message));
window.addEventListener("unhandledrejection", (event) => reportError("error: " + event.reason));

const $ = (id) => document.getElementById(id);
const KEYFRAME = 256; // steps between saved states; stepping back replays at most this many

async function loadScene() {
  const text = $("scene").textContent.trim();
  const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"));
  return JSON.parse(await new Response(stream).text());
}

function swap(a, i, j) {
  const t = a[i];
  a[i] = a[j];
  a[j] = t;
}

function escapeText(value) {
  return String(value).replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
}

// ---- sorting: bars, the range being partitioned, the pivot and the elements just compared or swapped

const sortingView = {
  init(scene) {
    const canvas = document.createElement("canvas");
    canvas.id = "bars";
    canvas.height = 640;
    const legend = document.createElement("div");
    legend.className = "legend";
    legend.innerHTML = [["#4a78c2", "range being partitioned"], ["#d62728", "pivot"], ["#ff9f1c", "compared"],
      ["#2ca02c", "swapped"], ["#9467bd", "random candidates"], ["#c8c8c8", "outside the range"]]
      .map(([colour, what]) => `<span><i style="background:${colour}"></i>${what}</span>`).join("");
    $("view").append(canvas, legend);
    // Many bars need the page's whole width; the code and counters then go below them.
    if (scene.result.input.length > 200) $("view").style.flexBasis = "1000px";
    const input = scene.result.input;
    this.canvas = canvas;
    this.low = Math.min(...input);
    this.high = Math.max(...input);
    return { a: Int32Array.from(input), lo: -1, hi: -1, pivot: -1 };
  },
  clone(s) {
    return { a: s.a.slice(), lo: s.lo, hi: s.hi, pivot: s.pivot };
  },
  apply(s, key, args) {
    if (key === "pivot") {
      [s.lo, s.hi, s.pivot] = args;
    } else if (key === "place") {
      swap(s.a, args[0], args[1]);
      s.pivot = args[1];
    } else if (key === "swap") {
      swap(s.a, args[0], args[1]);
    }
  },
  marks(key, args) {
    if (key.startsWith("compare")) return [[args[0], "#ff9f1c"]];
    if (key === "swap" || key === "place") return [[args[0], "#2ca02c"], [args[1], "#2ca02c"]];
    if (key === "candidates") return args.map((k) => [k, "#9467bd"]);
    return [];
  },
  draw(s, key, args, finished) {
    const { canvas } = this;
    // A pixel of the canvas for each pixel of the screen, so that no bar is lost when it is scaled.
    const pixels = Math.round(canvas.clientWidth * (window.devicePixelRatio || 1));
    if (pixels > 0 && canvas.width !== pixels) canvas.width = pixels;
    const g = canvas.getContext("2d");
    const n = s.a.length;
    const width = canvas.width / Math.max(n, 1);
    const gap = width > 4 ? 1 : 0;
    const span = Math.max(this.high - this.low, 1);
    const height = (v) => 8 + ((v - this.low) / span) * (canvas.height - 16);
    const colours = new Array(n);
    for (let i = 0; i < n; i++) colours[i] = finished || (i >= s.lo && i <= s.hi) ? "#4a78c2" : "#c8c8c8";
    if (!finished) {
      if (s.pivot >= 0) colours[s.pivot] = "#d62728";
      for (const [k, colour] of this.marks(key || "", args || [])) colours[k] = colour;
    }
    g.clearRect(0, 0, canvas.width, canvas.height);
    for (let i = 0; i < n; i++) {
      g.fillStyle = colours[i];
      const h = height(s.a[i]);
      const left = Math.floor(i * width);
      g.fillRect(left, canvas.height - h, Math.max(Math.floor((i + 1) * width) - left - gap, 1), h);
    }
    if (!finished && s.pivot >= 0) {
      g.strokeStyle = "#d62728";
      g.beginPath();
      const y = canvas.height - height(s.a[s.pivot]);
      g.moveTo(s.lo * width, y);
      g.lineTo((s.hi + 1) * width, y);
      g.stroke();
    }
  },
  expose(s) {
    this.canvas.dataset.values = Array.from(s.a).join(",");
  },
  describe(s, key, args) {
    switch (key) {
      case "candidates": return `random positions ${args.join(", ")}: their median is the pivot position`;
      case "pivot": return `partition A[${args[0]}..${args[1]}] around A[${args[2]}] = ${args[3]}`;
      case "compare 0": return `A[${args[0]}] ${args[1] ? "<" : "≥"} pivot${args[1] ? ": one more to the left" : ""}`;
      case "compare 1": return `from the left: A[${args[0]}] ${args[1] ? "< pivot, go on" : "≥ pivot, stop"}`;
      case "compare 2": return `from the right: A[${args[0]}] ${args[1] ? "< pivot, stop" : "≥ pivot, go on"}`;
      case "place": return `pivot moves from ${args[0]} to its final place ${args[1]}`;
      case "swap": return `swap A[${args[0]}] and A[${args[1]}]`;
      default: return "";
    }
  },
};

// ---- hashing: the slots (open addressing) or the chains (chaining), the operation's walk through them

const OPERATIONS = ["insert", "search", "remove"];

const hashingView = {
  init(scene) {
    this.size = scene.params.size;
    this.open = scene.params.table === "open addressing";
    this.box = document.createElement("div");
    $("view").append(this.box);
    return {
      table: this.open ? new Array(this.size).fill(null) : Array.from({ length: this.size }, () => []),
      op: null, key: null, hash: null, home: -1, seen: [], result: null,
    };
  },
  clone(s) {
    return { ...s, table: this.open ? s.table.slice() : s.table.map((chain) => chain.slice()), seen: s.seen.slice() };
  },
  apply(s, key, args) {
    if (key === "begin") {
      Object.assign(s, { op: OPERATIONS[args[0]], key: args[1], hash: null, home: -1, seen: [], result: null });
    } else if (key === "hash") {
      s.hash = args[1];
      if (s.home < 0) s.home = Number(BigInt(args[1]) % BigInt(this.size));
    } else if (key === "probe") {
      s.seen.push(args[0]);
    } else if (key === "compare") {
      s.seen.push(args[1]);
    } else if (key === "store") {
      if (this.open) s.table[args[0]] = s.key;
      else s.table[args[0]].unshift(s.key);
    } else if (key === "remove") {
      if (this.open) s.table[args[0]] = "deleted";
      else s.table[args[0]].splice(args[1], 1);
    } else if (key === "end") {
      s.result = args;
    }
  },
  draw(s, key) {
    const now = key === "probe" || key === "compare" ? s.seen[s.seen.length - 1] : -1;
    if (this.open) {
      this.box.innerHTML = `<div class="slots">${s.table.map((k, i) => {
        const classes = ["slot", k === "deleted" ? "deleted" : "", s.seen.includes(i) ? "seen" : "",
          i === now ? "now" : "", i === s.home ? "home" : ""].join(" ");
        const shown = k === null ? "·" : k === "deleted" ? "DELETED" : escapeText(k);
        return `<div class="${classes}"><span class="index">${i}</span><br>${shown}</div>`;
      }).join("")}</div>`;
    } else {
      this.box.innerHTML = s.table.map((chain, b) => {
        const keys = chain.map((k, depth) => {
          const seen = b === s.home && s.seen.includes(depth);
          return `<span class="key ${seen ? "seen" : ""} ${seen && depth === now ? "now" : ""}">${escapeText(k)}</span>`;
        });
        return `<div class="chain ${b === s.home ? "home" : ""}"><b>${b}</b>${keys.join("→ ") || "·"}</div>`;
      }).join("");
    }
  },
  describe(s, key, args) {
    if (!s.op) return "";
    const head = `${s.op} ${s.key}`;
    const hashed = s.hash === null ? "" : `: hash = ${s.hash}, home ${this.open ? "slot" : "bucket"} ${s.home}`;
    if (key === "end") {
      const done = { insert: ["stored", "not stored"], search: ["found", "not found"], remove: ["removed", "not found"] };
      const one = args[1] === 1;
      const what = this.open ? (one ? "probe" : "probes") : one ? "key compared" : "keys compared";
      return `${head}: ${done[s.op][args[0] ? 0 : 1]} after ${args[1]} ${what}`;
    }
    if (key === "probe") return `${head}${hashed}; probe ${s.seen.length}: slot ${args[0]}`;
    if (key === "compare") return `${head}${hashed}; compared with ${args[2]} at depth ${args[1]}`;
    return head + hashed;
  },
};

// ---- exact knapsack: the table of best values, each cell decided, then the walk back

const exactView = {
  init(scene) {
    const { weights, values } = scene.result;
    this.weights = weights;
    this.itemValues = values;
    this.columns = scene.params.capacity + 1;
    this.box = document.createElement("div");
    $("view").append(this.box);
    const grid = () => weights.map(() => new Array(this.columns).fill(null));
    return { best: grid(), raised: grid(), walk: [], row: -1 };
  },
  clone(s) {
    return { best: s.best.map((r) => r.slice()), raised: s.raised.map((r) => r.slice()), walk: s.walk.slice(), row: s.row };
  },
  apply(s, key, args) {
    if (key === "take" || key === "leave") {
      const [item, c, value] = args;
      s.best[item][c] = value;
      s.raised[item][c] = key === "take";
      s.row = item;
    } else {
      s.walk.push(args[0] + ":" + args[1]);
    }
  },
  value(s, item, c) {
    if (item < 0) return 0;
    if (s.best[item][c] !== null) return s.best[item][c];
    return c < this.weights[item] && item <= s.row ? this.value(s, item - 1, c) : null;
  },
  draw(s, key, args) {
    const now = key ? args[0] + ":" + args[1] : "";
    const header = Array.from({ length: this.columns }, (_, c) => `<th>${c}</th>`).join("");
    const rows = this.weights.map((w, item) => {
      const cells = Array.from({ length: this.columns }, (_, c) => {
        const value = this.value(s, item, c);
        const id = item + ":" + c;
        const classes = [s.best[item][c] === null && value !== null ? "inherited" : "",
          s.raised[item][c] ? "raised" : "", s.walk.includes(id) ? "walk" : "", id === now ? "now" : ""].join(" ");
        return `<td class="${classes}">${value === null ? "" : value}</td>`;
      }).join("");
      return `<tr><th>item ${item} (w ${w}, v ${this.itemValues[item]})</th>${cells}</tr>`;
    }).join("");
    this.box.innerHTML = `<table class="cells"><tr><th>capacity →</th>${header}</tr>${rows}</table>`;
  },
  describe(s, key, args) {
    const [item, c, value] = args || [];
    switch (key) {
      case "take": return `item ${item} at capacity ${c}: taking it gives ${value}, more than without it`;
      case "leave": return `item ${item} at capacity ${c}: best stays ${value} without it`;
      case "walk taken": return `item ${item} raised the best value at capacity ${c}: it is in the knapsack`;
      case "walk passed": return `item ${item} did not raise the best value at capacity ${c}: not taken`;
      default: return "";
    }
  },
};

// ---- greedy knapsack: the items by value per weight, each taken or skipped

const greedyView = {
  init(scene) {
    this.result = scene.result;
    this.capacity = scene.params.capacity;
    this.box = document.createElement("div");
    $("view").append(this.box);
    return { order: scene.result.weights.map((_, i) => i), status: {}, room: this.capacity };
  },
  clone(s) {
    return { order: s.order.slice(), status: { ...s.status }, room: s.room };
  },
  apply(s, key, args) {
    if (key === "order") s.order = args[0].slice();
    else {
      s.status[args[0]] = key === "take" ? "taken" : "skipped";
      s.room = args[1];
    }
  },
  draw(s, key, args) {
    const { values, weights } = this.result;
    const now = key === "take" || key === "skip" ? args[0] : -1;
    const rows = s.order.map((i) => {
      const ratio = weights[i] === 0 ? "∞" : (values[i] / weights[i]).toFixed(2);
      return `<tr class="${s.status[i] || ""} ${i === now ? "now" : ""}"><td>${i}</td><td>${weights[i]}</td>` +
        `<td>${values[i]}</td><td>${ratio}</td><td>${s.status[i] || ""}</td></tr>`;
    }).join("");
    this.box.innerHTML = `<div>room left: <b>${s.room}</b> of ${this.capacity}</div><table class="items">` +
      `<tr><th>item</th><th>weight</th><th>value</th><th>value / weight</th><th></th></tr>${rows}</table>`;
  },
  describe(s, key, args) {
    if (key === "order") return "items sorted by value per weight, best first";
    if (key === "take") return `item ${args[0]} fits: taken, room left ${args[1]}`;
    if (key === "skip") return `item ${args[0]} does not fit in the room left (${args[1]}): skipped`;
    return "";
  },
};

// ---- spanning trees: the graph, the entry being examined, the edges accepted, rejected or offered

const edgeKey = (u, v) => (u < v ? u + "-" + v : v + "-" + u);

const graphView = {
  init(scene) {
    const places = scene.result.places;
    const xs = places.map((p) => p[0]);
    const ys = places.map((p) => p[1]);
    const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
    const at = (v) => [40 + ((places[v][0] - x0) / (x1 - x0 || 1)) * 680, 30 + ((places[v][1] - y0) / (y1 - y0 || 1)) * 460];
    this.edges = scene.result.edges.map(([u, v, w]) => ({ key: edgeKey(u, v), u, v, w, from: at(u), to: at(v) }));
    this.vertices = places.map((_, v) => at(v));
    this.box = document.createElement("div");
    $("view").append(this.box);
    return { status: {}, offers: {}, taken: {}, roots: [], current: null };
  },
  clone(s) {
    return { status: { ...s.status }, offers: { ...s.offers }, taken: { ...s.taken }, roots: s.roots.slice(), current: s.current };
  },
  apply(s, key, args) {
    if (key === "examine") s.current = edgeKey(args[0], args[1]);
    else if (key === "join") s.status[s.current] = "tree";
    // The second entry of a tree edge is rejected too; the edge stays in the tree.
    else if (key === "reject" && s.status[edgeKey(args[0], args[1])] !== "tree") s.status[edgeKey(args[0], args[1])] = "rejected";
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
  draw(s, key) {
    const style = { tree: 'stroke="#2ca02c" stroke-width="4"', rejected: 'stroke="#d62728" stroke-dasharray="5 4" stroke-width="2"',
      offer: 'stroke="#ff9f1c" stroke-width="3"' };
    const lines = this.edges.map((e) => {
      const now = e.key === s.current;
      const look = now ? 'stroke="#000" stroke-width="5"' : style[s.status[e.key]] || 'stroke="#ccc" stroke-width="1.5"';
      const [mx, my] = [(e.from[0] + e.to[0]) / 2, (e.from[1] + e.to[1]) / 2];
      return `<line x1="${e.from[0]}" y1="${e.from[1]}" x2="${e.to[0]}" y2="${e.to[1]}" ${look}/>` +
        (this.edges.length <= 60 ? `<text x="${mx}" y="${my}" font-size="10" fill="#777">${e.w}</text>` : "");
    }).join("");
    const dots = this.vertices.map(([x, y], v) =>
      `<circle cx="${x}" cy="${y}" r="${s.roots.includes(v) ? 9 : 6}" fill="${s.taken[v] ? "#2ca02c" : "#4a78c2"}"/>` +
      `<text x="${x + 8}" y="${y - 8}" font-size="11">${v}</text>`).join("");
    this.box.innerHTML = `<svg id="graph" viewBox="0 0 760 520">${lines}${dots}</svg>`;
  },
  describe(s, key, args) {
    switch (key) {
      case "sort": return `the sort compared weights ${args[0]} times`;
      case "examine": return `entry ${args[0]} → ${args[1]}, weight ${args[2]}`;
      case "pass over": return `entry from ${args[0]} to a neighbour that is not a vertex`;
      case "find": return `find(${args[0]}) = ${args[1]}`;
      case "join": return `different components (roots ${args[0]} and ${args[1]}): accepted, joined`;
      case "reject": return `${args[0]} and ${args[1]} are already connected: (${args[0]}, ${args[1]}) would close a cycle`;
      case "root": return `vertex ${args[0]} starts a new tree`;
      case "take": return `vertex ${args[0]} joins the tree`;
      case "improve": return `vertex ${args[0]} gets a better offer: weight ${args[1]} from ${args[2]}`;
      default: return "";
    }
  },
};

const VIEWS = { sorting: sortingView, hashing: hashingView, exact: exactView, greedy: greedyView, graph: graphView };

function viewOf(scene) {
  return VIEWS[scene.family === "knapsack" ? scene.params.solver : scene.family];
}

// ---- the player: the position, saved states for stepping back, the counters, the code and the controls

class Player {
  constructor(scene, view) {
    this.scene = scene;
    this.view = view;
    this.steps = scene.steps;
    const counter = Object.fromEntries(scene.counters.map((name, i) => [name, i]));
    this.kindCounters = scene.kinds.map((kind) => kind.counts.map((name) => counter[name]));
    this.state = view.init(scene);
    this.counts = new Array(scene.counters.length).fill(0);
    this.position = 0;
    this.keyframes = [this.snapshot()];
    while (this.position < this.steps.length) {
      this.advance();
      if (this.position % KEYFRAME === 0) this.keyframes.push(this.snapshot());
    }
    this.restore(0);
  }
  snapshot() {
    return { state: this.view.clone(this.state), counts: this.counts.slice() };
  }
  restore(index) {
    const saved = this.keyframes[index];
    this.state = this.view.clone(saved.state);
    this.counts = saved.counts.slice();
    this.position = index * KEYFRAME;
  }
  advance() {
    const step = this.steps[this.position];
    this.view.apply(this.state, this.scene.kinds[step[0]].key, step.slice(1));
    const amount = this.scene.kinds[step[0]].byFirst ? step[1] : 1;
    for (const c of this.kindCounters[step[0]]) this.counts[c] += amount;
    this.position++;
  }
  seek(target) {
    target = Math.max(0, Math.min(target, this.steps.length));
    if (target < this.position || target - this.position > KEYFRAME) this.restore(Math.floor(target / KEYFRAME));
    while (this.position < target) this.advance();
  }
  current() {
    if (this.position === 0) return [null, null];
    const step = this.steps[this.position - 1];
    return [this.scene.kinds[step[0]].key, step.slice(1)];
  }
}

function setUp(scene) {
  const view = viewOf(scene);
  const player = new Player(scene, view);
  const total = scene.steps.length;
  $("params").textContent = Object.entries(scene.params).map(([k, v]) => `${k} ${v}`).join(" · ");
  $("steps").textContent = total;
  $("slider").max = total;
  $("counters").innerHTML = scene.counters.map((name, i) =>
    `<span>${escapeText(name)}</span><span class="value" id="counter-${i}" data-name="${escapeText(name)}">0</span>`).join("");
  $("code").innerHTML = scene.lines.map((line, i) => `<div id="line-${i}">${escapeText(line)}</div>`).join("");
  let playing = false;
  let carried = 0;
  let last = 0;
  const rate = () => Math.pow(10, Number($("speed").value));

  function render() {
    const [key, args] = player.current();
    const finished = player.position === total;
    view.draw(player.state, key, args, finished);
    $("step").textContent = player.position;
    $("slider").value = player.position;
    player.counts.forEach((value, i) => { $("counter-" + i).textContent = value; });
    document.querySelectorAll("#code .running").forEach((line) => line.classList.remove("running"));
    if (key !== null) $("line-" + scene.kinds.find((kind) => kind.key === key).line).classList.add("running");
    $("what").textContent = key === null ? "press ▶ to play" : `${scene.kinds.find((k) => k.key === key).name}: ${view.describe(player.state, key, args)}`;
    $("play").textContent = playing ? "⏸" : "▶";
    if (!playing && view.expose) view.expose(player.state);
    document.body.dataset.step = player.position;
  }
  function frame(time) {
    if (!playing) return;
    carried += ((time - last) / 1000) * rate();
    last = time;
    const whole = Math.floor(carried);
    carried -= whole;
    player.seek(player.position + whole);
    if (player.position >= total) playing = false;
    render();
    if (playing) requestAnimationFrame(frame);
  }
  function play(on) {
    playing = on && player.position < total;
    carried = 0;
    last = performance.now();
    render();
    if (playing) requestAnimationFrame(frame);
  }
  const go = (target) => { playing = false; player.seek(target); render(); };
  $("first").onclick = () => go(0);
  $("back").onclick = () => go(player.position - 1);
  $("forward").onclick = () => go(player.position + 1);
  $("last").onclick = () => go(total);
  $("play").onclick = () => play(!playing);
  $("slider").oninput = () => go(Number($("slider").value));
  $("speed").oninput = () => { $("rate").textContent = `${Math.round(rate())} steps/s`; };
  $("speed").oninput();
  document.addEventListener("keydown", (event) => {
    if (event.target.tagName === "INPUT") return;
    if (event.key === " ") { event.preventDefault(); play(!playing); }
    if (event.key === "ArrowRight") go(player.position + 1);
    if (event.key === "ArrowLeft") go(player.position - 1);
  });
  const wanted = location.hash.match(/^#(end|step=(\d+))$/);
  go(wanted ? (wanted[1] === "end" ? total : Number(wanted[2])) : 0);
  document.body.dataset.ready = "yes";
}

loadScene().then(setUp).catch((error) => reportError("error: " + (error && error.stack ? error.stack : error)));
