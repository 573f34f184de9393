// The cost of one render quantum (128 frames, 32-bit float, 44.1 kHz, the demo signal) in the
// browser against the native engine's, measured in turns in one run (web/bench/run):
//   native    build/release/web/bench/quillon-web-bench: the instance layer with this
//             machine's lanes (SSE2, AVX2 where the processor has it; Google Benchmark, the
//             median of its repetitions)
//   plain     quillon-web-bench-plain: the same with the plain lanes, which the WebAssembly
//             build takes too
//   engine    in headless chromium, a worker timing QuillonEngine.process on 128 frames as
//             the worklet calls it (copies into and out of the module's memory included)
//   worklet   an OfflineAudioContext rendering the demo through the page's processor, less
//             the same render through a processor that copies its input: what the worklet
//             adds to the browser's own cost of a quantum
// Each turn measures every setting once; the table gives each figure's median over the
// turns and the ratios of the browser's to the native ones.
import { execFileSync } from 'node:child_process';
import { resolve } from 'node:path';

import { openPage, startBrowser, startServer } from '../tests/harness.js';

const root = resolve(new URL('../..', import.meta.url).pathname);
const benches = resolve(process.env.QUILLON_WEB_BENCH_DIR ?? resolve(root, 'build/release/web/bench'));
const turns = Number(process.env.QUILLON_BENCH_TURNS ?? 5);
const settings = { defaults: {}, heaviest: { 0: 1, 6: 1, 7: 1 } };  // Compres, HSpeakr, LSpeakr

function native(program) {
  const out = execFileSync(resolve(benches, program), ['--benchmark_format=json', '--benchmark_repetitions=3',
    '--benchmark_min_time=0.3'], { encoding: 'utf8' });
  const medians = {};
  for (const b of JSON.parse(out).benchmarks) {
    if (b.aggregate_name === 'median') medians[b.run_name.replace('quantum/', '')] = b.real_time;
  }
  return medians;  // ns per quantum
}

// In the page: ns per quantum for each setting, in a worker and in an offline context.
async function inBrowser(settings) {
  const { module, demo, model } = await window.quillonPage;
  const workerSource = `
    import { QuillonModule } from '${new URL('wam/quillon.js', location.href)}';
    onmessage = ({ data: { module, left, right, values, quanta } }) => {
      const engine = new QuillonModule(module).createEngine({ sampleRate: 44100 });
      engine.setValues(values);
      const out = [new Float32Array(128), new Float32Array(128)];
      const run = (count) => {
        for (let q = 0, at = 0; q < count; ++q, at = (at + 128) % (left.length - 128)) {
          engine.process([left.subarray(at, at + 128), right.subarray(at, at + 128)], out, 128);
        }
      };
      run(1000);
      const started = performance.now();
      run(quanta);
      postMessage((performance.now() - started) * 1e6 / quanta);
    };`;
  const inWorker = (values) => new Promise((done) => {
    const worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' })),
      { type: 'module' });
    worker.onmessage = ({ data }) => { worker.terminate(); done(data); };
    worker.postMessage({
      module, left: demo.getChannelData(0), right: demo.getChannelData(1), values, quanta: 20000,
    });
  });
  const copy = URL.createObjectURL(new Blob([`registerProcessor('copy', class extends AudioWorkletProcessor {
    process([input], [output]) { input.forEach((c, i) => output[i].set(c)); return true; } });`],
  { type: 'text/javascript' }));
  const offline = async (name, values) => {
    const context = new OfflineAudioContext(2, demo.length, demo.sampleRate);
    await context.audioWorklet.addModule(name === 'copy' ? copy : 'worklet.js');
    const node = new AudioWorkletNode(context, name, {
      outputChannelCount: [2], processorOptions: { module, values },
    });
    const source = new AudioBufferSourceNode(context, { buffer: demo });
    source.connect(node).connect(context.destination);
    source.start();
    const started = performance.now();
    await context.startRendering();
    return (performance.now() - started) * 1e6 / Math.ceil(demo.length / 128);
  };
  const result = {};
  for (const [name, changes] of Object.entries(settings)) {
    const values = model.values().map((v, i) => changes[i] ?? v);
    const base = await offline('copy', values);
    result[name] = { engine: await inWorker(values), worklet: (await offline('quillon-page', values)) - base };
  }
  return result;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const server = await startServer();
const browser = await startBrowser();
try {
  const { page } = await openPage(browser, server.url);
  const figures = {};
  for (let turn = 0; turn < turns; ++turn) {
    const n = native('quillon-web-bench');
    const p = native('quillon-web-bench-plain');
    const b = await page.evaluate(inBrowser, settings);
    for (const name of Object.keys(settings)) {
      figures[name] ??= { native: [], plain: [], engine: [], worklet: [] };
      figures[name].native.push(n[name]);
      figures[name].plain.push(p[name]);
      figures[name].engine.push(b[name].engine);
      figures[name].worklet.push(b[name].worklet);
    }
  }
  console.log('| setting | native | plain lanes | engine in chromium | / native | / plain | '
    + 'worklet in chromium | / native | / plain |');
  console.log('|---|---|---|---|---|---|---|---|---|');
  for (const [name, f] of Object.entries(figures)) {
    const [n, p, e, w] = [f.native, f.plain, f.engine, f.worklet].map(median);
    const us = (ns) => `${(ns / 1000).toFixed(1)} µs`;
    console.log(`| ${name} | ${us(n)} | ${us(p)} | ${us(e)} | ${(e / n).toFixed(2)} | ${(e / p).toFixed(2)} `
      + `| ${us(w)} | ${(w / n).toFixed(2)} | ${(w / p).toFixed(2)} |`);
  }
  console.log(`(per quantum, medians of ${turns} turns; a quantum is ${(128e6 / 44100).toFixed(0)} µs `
    + 'of audio at 44.1 kHz)');
} finally {
  await browser.close();
  server.stop();
}
