// The response of the current settings, drawn from the engine: a multitone through it in a
// worker (wam/quillon.js, QuillonResponse), the gain at each tone drawn over frequency as
// the manual's preset pictures are. Requests while one is measured collapse into the latest.

const worker = () => new Worker(new URL('./response-worker.js', import.meta.url), { type: 'module' });
const svgNs = 'http://www.w3.org/2000/svg';

// The picture's frame: 20 Hz to 20 kHz, -48 to +24 dB. It is drawn in CSS pixels at the
// picture's own width (again when that changes), so its labels keep their size on a phone.
const margin = { left: 44, right: 18, top: 10, bottom: 28 };
const lowHz = 20;
const highHz = 20000;
const lowDb = -48;
const highDb = 24;
const gridHz = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
const labelHz = { 20: '20', 100: '100', 1000: '1k', 10000: '10k' };
const gridDb = [-48, -36, -24, -12, 0, 12, 24];

function element(name, attributes, parent) {
  const e = document.createElementNS(svgNs, name);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  parent?.appendChild(e);
  return e;
}

// The gain at hz, read off the measured curve in log frequency.
export function gainAt(hz, tones, gains) {
  if (hz <= tones[0]) return gains[0];
  for (let i = 1; i < tones.length; ++i) {
    if (hz <= tones[i]) {
      const t = Math.log(hz / tones[i - 1]) / Math.log(tones[i] / tones[i - 1]);
      return gains[i - 1] + t * (gains[i] - gains[i - 1]);
    }
  }
  return gains[gains.length - 1];
}

export class ResponseView {
  // svg: the picture; caption: its text (what the curve shows, for every reader).
  constructor(svg, caption, module) {
    this.svg = svg;
    this.caption = caption;
    this.worker = worker();
    this.ready = new Promise((resolve) => {
      this.worker.onmessage = ({ data }) => {
        this.hz = data.hz;
        this.levelDb = data.levelDb;
        this.worker.onmessage = ({ data: answer }) => this.measured(answer);
        resolve();
      };
    });
    this.worker.postMessage({ module });
    this.busy = false;
    this.wanted = null;
    this.nextId = 1;
    this.done = null;
    this.settled = Promise.resolve();
    this.drawFrame();
    new ResizeObserver(() => {
      if (Math.round(this.svg.getBoundingClientRect().width) === this.width) return;
      this.drawFrame();
      if (this.gains) this.drawCurve(this.gains);
    }).observe(this.svg);
  }

  x(hz) {
    return margin.left + (Math.log(hz / lowHz) / Math.log(highHz / lowHz))
      * (this.width - margin.left - margin.right);
  }

  y(db) {
    return margin.top + ((highDb - Math.min(highDb, Math.max(lowDb, db))) / (highDb - lowDb))
      * (this.height - margin.top - margin.bottom);
  }

  // Measure and draw for values; settled resolves once the latest request is drawn.
  update(values) {
    this.wanted = Array.from(values);
    if (!this.done) this.settled = new Promise((resolve) => { this.done = resolve; });
    this.ready.then(() => this.next());
  }

  next() {
    if (this.busy || !this.wanted) return;
    this.busy = true;
    this.worker.postMessage({ id: this.nextId++, values: this.wanted });
    this.wanted = null;
  }

  measured({ gains }) {
    this.busy = false;
    this.gains = gains;
    this.drawCurve(gains);
    if (this.wanted) {
      this.next();
    } else {
      this.done?.();
      this.done = null;
    }
  }

  drawFrame() {
    this.width = Math.round(this.svg.getBoundingClientRect().width) || 600;
    this.height = Math.max(200, Math.round(this.width / 2));
    const { width, height } = this;
    const x = (hz) => this.x(hz);
    const y = (db) => this.y(db);
    this.svg.replaceChildren();
    this.svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
    this.svg.setAttribute('height', height);
    const grid = element('g', { class: 'grid' }, this.svg);
    for (const hz of gridHz) {
      element('line', { x1: x(hz), x2: x(hz), y1: y(highDb), y2: y(lowDb) }, grid);
      if (labelHz[hz]) {
        const anchor = hz === lowHz ? 'start' : 'middle';
        element('text', { x: x(hz), y: height - 8, 'text-anchor': anchor }, grid).textContent =
          labelHz[hz];
      }
    }
    for (const db of gridDb) {
      element('line', { x1: x(lowHz), x2: x(highHz), y1: y(db), y2: y(db), class: db === 0 ? 'zero' : '' },
        grid);
      element('text', { x: margin.left - 6, y: y(db) + 5, 'text-anchor': 'end' }, grid).textContent =
        `${db > 0 ? '+' : ''}${db}`;
    }
    this.curve = element('polyline', { class: 'curve', points: '' }, this.svg);
  }

  drawCurve(gains) {
    const points = this.hz.map((hz, i) => `${this.x(hz).toFixed(1)},${this.y(gains[i]).toFixed(1)}`);
    this.curve.setAttribute('points', points.join(' '));
    const at = (hz) => {
      const g = gainAt(hz, this.hz, gains);
      return `${g >= 0 ? '+' : ''}${g.toFixed(1)} dB`;
    };
    this.caption.textContent = `Gain for a multitone at ${this.levelDb} dBFS: ${at(100)} at 100 Hz, `
      + `${at(1000)} at 1 kHz, ${at(10000)} at 10 kHz.`;
  }
}
