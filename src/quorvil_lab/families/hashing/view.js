// ---- hashing: the slots (open addressing) or the chains (chaining), the operation's walk through them

const OPERATIONS = ["insert", "search", "remove"];

const hashingView = {
  legend(scene) {
    const where = scene.params.table === "open addressing" ? "slot" : "bucket";
    return [["#fff;border:2px solid #3366cc", `home ${where} of the key`], ["#fde2b8", "examined by this operation"],
      ["#fff;outline:3px solid #e07b00", "examined now"]].concat(where === "slot" ? [["#eee", "DELETED"]] : []);
  },
  init(scene, host) {
    this.size = scene.params.size;
    this.open = scene.params.table === "open addressing";
    this.box = document.createElement("div");
    host.append(this.box);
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
    const where = this.open ? "slot" : "bucket";
    switch (key) {
      case "end": {
        const done = { insert: ["stored", "not stored"], search: ["found", "not found"], remove: ["removed", "not found"] };
        const one = args[1] === 1;
        const what = this.open ? (one ? "probe" : "probes") : one ? "key compared" : "keys compared";
        return `${head}: ${done[s.op][args[0] ? 0 : 1]} after ${args[1]} ${what}`;
      }
      case "hash": return `${head} → ${s.hash}, home ${where} ${s.home}`;
      case "probe": return `${head}, home ${s.home}: probe ${s.seen.length} at ${args[0]}`;
      case "compare": return `${head}, bucket ${s.home}: with ${args[2]} at depth ${args[1]}`;
      case "store": return this.open ? `${head} in slot ${args[0]}` : `${head}, bucket ${args[0]}`;
      case "remove": return this.open ? `${head} at ${args[0]}` : `${head} from bucket ${args[0]}, depth ${args[1]}`;
      default: return head;
    }
  },
};

VIEWS.hashing = () => Object.create(hashingView);
