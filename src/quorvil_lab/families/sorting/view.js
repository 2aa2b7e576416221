// ---- sorting: bars, the range being partitioned, the pivot and the elements just compared or swapped

const DONE = "#2ca02c"; // the colour of the finished, sorted array

const sortingView = {
  legend() {
    return [["#4a78c2", "range being partitioned"], ["#d62728", "pivot"], ["#ff9f1c", "compared"],
      ["#e377c2", "swapped"], ["#9467bd", "random candidates"], ["#c8c8c8", "outside the range"],
      [DONE, "done: sorted"]];
  },
  init(scene, host) {
    const canvas = document.createElement("canvas");
    canvas.className = "bars";
    canvas.height = 640;
    host.append(canvas);
    // Many bars need the page's whole width; the code and counters then go below them.
    if (scene.result.input.length > 200) host.style.flexBasis = "1000px";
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
    if (key === "swap" || key === "place") return [[args[0], "#e377c2"], [args[1], "#e377c2"]];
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
    for (let i = 0; i < n; i++) colours[i] = finished ? DONE : i >= s.lo && i <= s.hi ? "#4a78c2" : "#c8c8c8";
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
      case "candidates": return `${args.join(", ")}; the pivot is taken at their median`;
      case "pivot": return `partition A[${args[0]}..${args[1]}] around A[${args[2]}] = ${args[3]}`;
      case "compare 0": return `A[${args[0]}] ${args[1] ? "is smaller: one more goes left" : "is not smaller"}`;
      case "compare 1": return `A[${args[0]}] ${args[1] ? "< pivot, go on" : "≥ pivot, stop"}`;
      case "compare 2": return `A[${args[0]}] ${args[1] ? "< pivot, stop" : "≥ pivot, go on"}`;
      case "place": return `moved from A[${args[0]}] to A[${args[1]}], where it stays`;
      case "swap": return `A[${args[0]}] ↔ A[${args[1]}]`;
      default: return "";
    }
  },
};

VIEWS.sorting = () => Object.create(sortingView);
