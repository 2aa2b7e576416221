// ---- exact knapsack: the table of best values, each cell decided, then the walk back

const exactView = {
  legend() {
    return [["#c9efc4", "item raised the best value"], ["#ffd24d", "walk back"], ["#fff;outline:3px solid #e07b00",
      "decided now"], ["#fff;color:#aaa;border:1px solid #aaa", "grey: kept from the row above"]];
  },
  init(scene, host) {
    const { weights, values } = scene.result;
    this.weights = weights;
    this.itemValues = values;
    this.columns = scene.params.capacity + 1;
    this.box = document.createElement("div");
    this.box.className = "table-box";
    // The table needs the page's width; the code and counters go below it.
    host.style.flexBasis = "100%";
    host.append(this.box);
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
  draw(s, key, args, finished) {
    const now = key && !finished ? args[0] + ":" + args[1] : "";
    const header = Array.from({ length: this.columns }, (_, c) => `<th>${c}</th>`).join("");
    const rows = this.weights.map((w, item) => {
      const cells = Array.from({ length: this.columns }, (_, c) => {
        const value = this.value(s, item, c);
        const id = item + ":" + c;
        const classes = [s.best[item][c] === null && value !== null ? "inherited" : "",
          s.raised[item][c] ? "raised" : "", s.walk.includes(id) ? "walk" : "", id === now ? "now" : ""].join(" ");
        return `<td class="${classes}">${value === null ? "" : value}</td>`;
      }).join("");
      return `<tr><th>${item} (${w}, ${this.itemValues[item]})</th>${cells}</tr>`;
    }).join("");
    this.box.innerHTML = `<table class="cells"><tr><th>capacity →<br>item (w, v) ↓</th>${header}</tr>${rows}</table>`;
    this.follow(finished ? this.box.querySelector("tr:first-child th:last-child") : this.box.querySelector("td.now"));
    // The capacity columns wholly on screen, which a reader at a given width can check.
    const inView = this.box.getBoundingClientRect();
    const right = Math.min(inView.right, window.innerWidth);
    this.box.dataset.columnsInView = Array.from(this.box.querySelectorAll("tr:first-child th")).slice(1)
      .filter((th) => th.getBoundingClientRect().left >= inView.left - 1 && th.getBoundingClientRect().right <= right + 1).length;
  },
  // Scrolls a table wider than its box so that `cell` is in view beside the row labels: the cell decided now, or
  // at the end the last column, where the answer is.
  follow(cell) {
    if (!cell) return;
    const labels = this.box.querySelector("th").offsetWidth;
    const left = this.box.scrollLeft + labels;
    const right = this.box.scrollLeft + this.box.clientWidth;
    if (cell.offsetLeft < left) this.box.scrollLeft = cell.offsetLeft - labels;
    else if (cell.offsetLeft + cell.offsetWidth > right) this.box.scrollLeft = cell.offsetLeft + cell.offsetWidth - this.box.clientWidth;
  },
  describe(s, key, args) {
    const [item, c] = args || [];
    switch (key) {
      case "take":
      case "leave": {
        const w = this.weights[item];
        const kept = this.value(s, item - 1, c);
        const added = this.value(s, item - 1, c - w) + this.itemValues[item];
        return `item ${item} at capacity ${c}: ${added} with it ${key === "take" ? ">" : "≤"} ${kept} without`;
      }
      case "walk taken": return `item ${item} raised the best value at capacity ${c}: it is in the knapsack`;
      case "walk passed": return `item ${item} did not raise the best value at capacity ${c}: not taken`;
      default: return "";
    }
  },
};

// ---- greedy knapsack: the items by value per weight, each taken or skipped

const greedyView = {
  legend() {
    return [["#c9efc4", "taken"], ["#fff;color:#999", "skipped: did not fit"], ["#fff;outline:3px solid #e07b00", "considered now"]];
  },
  init(scene, host) {
    this.result = scene.result;
    this.capacity = scene.params.capacity;
    this.box = document.createElement("div");
    host.append(this.box);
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
    if (key === "order") return "best first";
    if (key === "take") return `item ${args[0]} fits; room left ${args[1]}`;
    if (key === "skip") return `item ${args[0]} does not fit in the room left (${args[1]})`;
    return "";
  },
};

VIEWS.knapsack = (scene) => Object.create(scene.params.solver === "exact" ? exactView : greedyView);
