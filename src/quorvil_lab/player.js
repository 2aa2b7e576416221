"use strict";
// Plays a scene written by quorvil_lab.scenes: the steps of one traced run, with a view per family, or a race of
// two to four runs of one family, lane beside lane, advanced together by their work.
// Opening the page as FILE.html#end shows the last step; #step=K shows step K (in a race, the work done K).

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

// Each family's view (families/NAME/view.js) registers here a function that makes a view for a scene; a view
// has init(scene, host) -> state, clone, apply, draw(state, key, args, finished), describe and a legend.
const VIEWS = {};

function legendHtml(entries) {
  return `<div class="legend">${entries.map(([colour, what]) =>
    `<span><i style="background:${colour}"></i>${escapeText(what)}</span>`).join("")}</div>`;
}

// Whole numbers read with thousands separators, as the command's summary prints them; the value as found stays
// in data-value.
function factText(value) {
  if (Array.isArray(value)) return value.map(factText).join(", ");
  return Number.isInteger(value) ? value.toLocaleString("en-US") : String(value);
}

function endingHtml(ending) {
  const facts = Object.entries(ending.facts).map(([name, value]) =>
    `<span class="fact">${escapeText(name)} <b data-fact="${escapeText(name)}" ` +
    `data-value="${escapeText(Array.isArray(value) ? value.join(", ") : value)}">` +
    `${escapeText(factText(value))}</b></span>`).join(" · ");
  return `<div class="ending-text">${escapeText(ending.text)}</div><div class="facts">${facts}</div>`;
}

// ---- one run: the position, saved states for stepping back, the counters and the work done

class Player {
  constructor(scene, host) {
    this.scene = scene;
    this.view = VIEWS[scene.family](scene);
    this.steps = scene.steps;
    const counter = Object.fromEntries(scene.counters.map((name, i) => [name, i]));
    this.kindCounters = scene.kinds.map((kind) => kind.counts.map((name) => counter[name]));
    this.kindSubtracts = scene.kinds.map((kind) => kind.subtracts.map((name) => counter[name]));
    host.insertAdjacentHTML("beforeend", legendHtml(this.view.legend(scene)));
    this.state = this.view.init(scene, host);
    this.counts = new Array(scene.counters.length).fill(0);
    this.position = 0;
    this.keyframes = [this.snapshot()];
    // The work done after each step, by which a race keeps its lanes in step.
    this.work = new Float64Array(this.steps.length + 1);
    while (this.position < this.steps.length) {
      this.advance();
      this.work[this.position] = this.work[this.position - 1] + this.workOf(this.steps[this.position - 1]);
      if (this.position % KEYFRAME === 0) this.keyframes.push(this.snapshot());
    }
    this.restore(0);
  }
  amount(step) {
    return this.scene.kinds[step[0]].byFirst ? step[1] : 1;
  }
  workOf(step) {
    return this.scene.kinds[step[0]].work ? this.amount(step) : 0;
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
    const amount = this.amount(step);
    for (const c of this.kindCounters[step[0]]) this.counts[c] += amount;
    for (const c of this.kindSubtracts[step[0]]) this.counts[c] -= 1;
    this.position++;
  }
  seek(target) {
    target = Math.max(0, Math.min(target, this.steps.length));
    if (target < this.position || target - this.position > KEYFRAME) this.restore(Math.floor(target / KEYFRAME));
    while (this.position < target) this.advance();
  }
  // The steps done once `done` work is: every step whose work is done, and the steps of no work that follow.
  stepsAtWork(done) {
    let low = 0;
    let high = this.steps.length;
    while (low < high) {
      const middle = Math.ceil((low + high) / 2);
      if (this.work[middle] <= done) low = middle;
      else high = middle - 1;
    }
    return low;
  }
  current() {
    if (this.position === 0) return [null, null];
    const step = this.steps[this.position - 1];
    return [this.scene.kinds[step[0]].key, step.slice(1)];
  }
  render(parts) {
    const [key, args] = this.current();
    const total = this.steps.length;
    const finished = this.position === total;
    this.view.draw(this.state, key, args, finished);
    parts.step.textContent = factText(this.position);
    this.counts.forEach((value, i) => { parts.counters.querySelector(`[data-index="${i}"]`).textContent = factText(value); });
    if (parts.code) {
      parts.code.querySelectorAll(".running").forEach((line) => line.classList.remove("running"));
      if (key !== null) parts.code.querySelector(`[data-line="${this.scene.kinds.find((k) => k.key === key).line}"]`)
        .classList.add("running");
    }
    parts.what.textContent = key === null ? "press ▶ to play" : finished ? "finished: " + this.scene.ending.text
      : `${this.scene.kinds.find((k) => k.key === key).name}: ${this.view.describe(this.state, key, args)}`;
    parts.ending.hidden = !finished;
    parts.lane.dataset.finished = finished ? "yes" : "no";
    if (this.view.expose) this.view.expose(this.state, parts.lane);
  }
}

// The counters, the step and the ending of one run, in `box` of its `lane`.
function laneParts(scene, lane, box, withCode) {
  box.insertAdjacentHTML("beforeend",
    `<div>step <b class="step">0</b> of <b class="steps">${factText(scene.steps.length)}</b></div><div class="what"></div>` +
    `<div class="counters">${scene.counters.map((name, i) => `<span>${escapeText(name)}</span>` +
      `<span class="value" data-index="${i}" data-name="${escapeText(name)}">0</span>`).join("")}</div>` +
    `<div class="ending" hidden>${endingHtml(scene.ending)}</div>` +
    (withCode ? `<div class="code">${scene.lines.map((line, i) => `<div data-line="${i}">${escapeText(line)}</div>`).join("")}</div>` : ""));
  const find = (selector) => box.querySelector(selector);
  return { lane, step: find(".step"), counters: find(".counters"), what: find(".what"), ending: find(".ending"), code: find(".code") };
}

// ---- the controls: one position for the page, in steps for one run and in work for a race

function setUp(data) {
  const lanes = data.race || [data];
  const racing = Boolean(data.race);
  const players = [];
  const parts = [];
  $("params").textContent = racing
    ? `a race of ${lanes.length} on the same input, kept in step by ${lanes[0].work.name}`
    : Object.entries(data.params).map(([k, v]) => `${k} ${v}`).join(" · ");
  if (racing) $("layout").classList.add("race");
  for (const scene of lanes) {
    const lane = document.createElement("div");
    lane.className = "lane";
    if (racing) lane.insertAdjacentHTML("beforeend", `<h2>${escapeText(scene.algorithm)}</h2>`);
    const view = document.createElement("div");
    view.className = "view";
    const side = document.createElement("div");
    side.className = "side";
    lane.append(view, side);
    $("layout").append(lane);
    players.push(new Player(scene, view));
    parts.push(laneParts(scene, lane, side, !racing));
  }
  const total = racing ? Math.max(...lanes.map((scene) => scene.work.total)) : lanes[0].steps.length;
  $("unit").textContent = racing ? lanes[0].work.name : "step";
  $("steps").textContent = factText(total);
  $("slider").max = total;
  let position = 0;
  let playing = false;
  let carried = 0;
  let last = 0;
  const rate = () => Math.pow(10, Number($("speed").value));

  function render() {
    players.forEach((player, i) => {
      player.seek(racing ? player.stepsAtWork(position) : position);
      player.render(parts[i]);
    });
    $("step").textContent = factText(position);
    $("slider").value = position;
    $("play").textContent = playing ? "⏸" : "▶";
    document.body.dataset.step = position;
  }
  function frame(time) {
    if (!playing) return;
    carried += ((time - last) / 1000) * rate();
    last = time;
    const whole = Math.floor(carried);
    carried -= whole;
    position = Math.min(position + whole, total);
    if (position >= total) playing = false;
    render();
    if (playing) requestAnimationFrame(frame);
  }
  function play(on) {
    playing = on && position < total;
    carried = 0;
    last = performance.now();
    render();
    if (playing) requestAnimationFrame(frame);
  }
  const go = (target) => { playing = false; position = Math.max(0, Math.min(target, total)); render(); };
  $("first").onclick = () => go(0);
  $("back").onclick = () => go(position - 1);
  $("forward").onclick = () => go(position + 1);
  $("last").onclick = () => go(total);
  $("play").onclick = () => play(!playing);
  $("slider").oninput = () => go(Number($("slider").value));
  $("speed").oninput = () => { $("rate").textContent = `${factText(Math.round(rate()))} ${racing ? lanes[0].work.name : "steps"}/s`; };
  $("speed").oninput();
  document.addEventListener("keydown", (event) => {
    if (event.target.tagName === "INPUT") return;
    if (event.key === " ") { event.preventDefault(); play(!playing); }
    if (event.key === "ArrowRight") go(position + 1);
    if (event.key === "ArrowLeft") go(position - 1);
  });
  const wanted = location.hash.match(/^#(end|step=(\d+))$/);
  go(wanted ? (wanted[1] === "end" ? total : Number(wanted[2])) : 0);
  document.body.dataset.ready = "yes";
}

loadScene().then(setUp).catch((error) => reportError("error: " + (error && error.stack ? error.stack : error)));
