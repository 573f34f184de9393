// The page, its processor and the WAM in headless chromium, against the native build:
//   cd web && node --test tests/browser.test.js   (scripts/stages/web builds what it needs)
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';

import {
  difference, floatSamples, floatWavBytes, nativeOutput, nativeRender, nativeText, openPage, removeWork,
  startBrowser, startServer, workFile,
} from './harness.js';

const float = (x) => Math.fround(x);

// ---- In the page ----

// The render through the page's offline path (wam/quillon.js under an OfflineAudioContext)
// of the demo, or of `silence` frames of silence, at values and seed: interleaved floats,
// as base64.
async function renderInPage({ values, seed = 1, silence = 0 }) {
  const page = await window.quillonPage;
  const source = silence
    ? new AudioBuffer({ length: silence, numberOfChannels: 2, sampleRate: 44100 })
    : page.demo;
  const out = await page.render(source, values, seed);
  const interleaved = new Float32Array(out.length * 2);
  for (let c = 0; c < 2; ++c) {
    const channel = out.getChannelData(c);
    for (let n = 0; n < out.length; ++n) interleaved[2 * n + c] = channel[n];
  }
  const bytes = new Uint8Array(interleaved.buffer);
  let text = '';
  for (let at = 0; at < bytes.length; at += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return btoa(text);
}

const floats = (base64) => new Float32Array(new Uint8Array(Buffer.from(base64, 'base64')).buffer);

// The processor that plays (made by the first Play): its values, from its own state.
async function playingValues() {
  const page = await window.quillonPage;
  const { values } = await page.player.saveState();
  return values;
}

// ---- The tests ----

let server;
let browser;
let page;
let problems;
const bank = JSON.parse(nativeText(['--list-presets', '--json']));
// The values a new instance starts with, by name.
const defaults = Object.fromEntries(JSON.parse(nativeText(['--list-params', '--json'])).map((p) => [p.name, p.value]));
const names = Object.keys(defaults);

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  ({ page, problems } = await openPage(browser, server.url));
});

after(async () => {
  await browser?.close();
  server?.stop();
  removeWork();
  assert.deepEqual(problems, [], 'the page reported errors or asked another host');
});

describe('the module', () => {
  it('imports nothing and exports only its own entry points and the runtime', async () => {
    const { imports, exports } = await page.evaluate(async () => {
      const { module } = await window.quillonPage;
      return { imports: WebAssembly.Module.imports(module), exports: WebAssembly.Module.exports(module) };
    });
    assert.deepEqual(imports.map((i) => `${i.module}.${i.name}`), []);
    // emscripten's own: the memory, the reactor's start, its stack and function table.
    const runtime = ['memory', '_initialize', '__indirect_function_table', '__errno_location',
      'stackSave', 'stackRestore', 'stackAlloc'];
    const strangers = exports.map((e) => e.name).filter((n) => !n.startsWith('quillon_') && !runtime.includes(n));
    assert.deepEqual(strangers, []);
  });
});

describe('output against the native renderer at 128 frames a block', () => {
  it('is bit for bit for the demo through every preset', async () => {
    for (const preset of bank) {
      const web = floats(await page.evaluate(renderInPage, { values: Object.values(preset.values) }));
      const native = nativeRender(['--demo', '--preset', preset.name]);
      assert.deepEqual(difference(web, native), { samples: native.length, differing: 0, largest: 0 },
        preset.name);
    }
  });

  // The platforms' sin rounds otherwise for a few arguments (emscripten's C library against
  // glibc); the difference stays below one float step at full scale.
  it('lies within one float step at the heaviest setting', async () => {
    const values = Object.values(defaults);
    for (const name of ['Compres', 'HSpeakr', 'LSpeakr']) values[names.indexOf(name)] = 1;
    const web = floats(await page.evaluate(renderInPage, { values }));
    const native = nativeRender(['--demo', '-p', 'Compres=1', '-p', 'HSpeakr=1', '-p', 'LSpeakr=1']);
    const { differing, largest } = difference(web, native);
    console.log(`# heaviest: ${differing} of ${native.length} samples differ, by at most ${largest}`);
    assert.ok(largest <= 2 ** -24, `largest difference ${largest}`);
    assert.ok(differing < native.length / 100, `${differing} samples differ`);
  });

  it('draws its noise from a seed as quillon-render --seed does', async () => {
    const frames = 2048;
    for (const seed of [0, 1, 2, 12345, 2147483648, 4294967295]) {
      const web = floats(await page.evaluate(renderInPage, { values: Object.values(defaults), seed, silence: frames }));
      const native = nativeRender(['--seed', String(seed)], floatWavBytes(new Float32Array(frames * 2), 44100));
      assert.equal(difference(web, native).differing, 0, `seed ${seed}`);
    }
  });

  it('is what "Render and download" writes', async () => {
    await page.selectOption('#preset', { label: 'Telephone' });
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#render')]);
    assert.equal(download.suggestedFilename(), 'demo-quillon.wav');
    const web = floatSamples(readFileSync(await download.path()));
    const native = nativeRender(['--demo', '--preset', 'Telephone']);
    assert.equal(difference(web, native).differing, 0);
  });

  it('keeps a file\'s own rate and feeds a mono file to both sides', async () => {
    const rate = 48000;
    const mono = new Float32Array(rate / 2).map((_, n) => 0.5 * Math.sin(2 * Math.PI * 220 * n / rate)
      * Math.sin(Math.PI * n / (rate / 2)) + 0.05 * Math.sin(n * n * 1e-4));
    const file = floatWavBytes(mono, rate, 1);
    await page.setInputFiles('#file', workFile('tone.wav', file));
    await page.waitForFunction(() => document.getElementById('source').textContent.startsWith('tone.wav'));
    assert.match(await page.textContent('#source'), /48000 Hz, mono/);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#render')]);
    assert.equal(download.suggestedFilename(), 'tone-quillon.wav');
    const web = floatSamples(readFileSync(await download.path()));
    const native = nativeRender(['--preset', 'Telephone'], file);
    assert.equal(difference(web, native).differing, 0);
    await page.click('#demo');
  });
});

describe('the page', () => {
  it('gives the table\'s values and the plug-ins\' display texts for every preset picked', async () => {
    await page.click('#play');
    await page.waitForFunction(() => /to match$/.test(document.getElementById('match-gain').textContent));
    for (const preset of bank) {
      await page.selectOption('#preset', { label: preset.name });
      const shown = await page.$$eval('#controls input[type="text"]', (fields) => fields.map((f) => f.value));
      const native = JSON.parse(nativeText(['--list-params', '--json', '--preset', preset.name]));
      assert.deepEqual(shown, native.map((p) => p.display), preset.name);
      assert.deepEqual(await page.evaluate(playingValues), Object.values(preset.values).map(float),
        preset.name);
      assert.equal(await page.textContent('#preset-purpose'), preset.purpose);
    }
    await page.click('#play');
  });

  it('keeps the 40 state bytes as the plug-ins do, through the processor and the page', async () => {
    await page.selectOption('#preset', { label: 'Telephone' });
    const native = nativeOutput(['--preset', 'Telephone', '--state-out', '-', '-q', '--demo', '-o', '/dev/null']);
    const saved = await page.evaluate(async () => {
      const { player } = await window.quillonPage;
      await player.play((await window.quillonPage).demo, (await window.quillonPage).model.values());
      return Array.from((await player.saveState()).bytes);
    });
    assert.deepEqual(Buffer.from(saved), native);

    // Into the processor: clamped into 0..1 as every format loads; 39 bytes are refused.
    const values = [-0.5, 1.5, 0.25, 0, 1, 2, -3, 0.5, 0.3, 0.7];
    const loaded = await page.evaluate(async (values) => {
      const { player } = await window.quillonPage;
      const bytes = new Uint8Array(new Float32Array(values).buffer);
      const full = await player.loadState(bytes);
      const short = await player.loadState(bytes.subarray(0, 39));
      player.stop();
      return { full, short };
    }, values);
    assert.deepEqual([loaded.full.loaded, loaded.full.changed], [true, true]);
    assert.deepEqual(loaded.full.values, [0, 1, 0.25, 0, 1, 1, 0, 0.5, 0.3, 0.7].map(float));
    assert.deepEqual([loaded.short.loaded, loaded.short.changed], [false, false]);
    assert.deepEqual(loaded.short.values, loaded.full.values);

    // Out of the page's text and back in.
    const telephone = await page.inputValue('#state-text');
    await page.selectOption('#preset', { label: 'Air Lift' });
    await page.fill('#state-text', telephone);
    await page.click('#state-load');
    assert.equal(await page.inputValue('#preset'), String(bank.findIndex((p) => p.name === 'Telephone')));
    await page.fill('#state-text', telephone.slice(0, -2));
    await page.click('#state-load');
    assert.match(await page.textContent('#state-status'), /holds 39 bytes/);
    assert.equal(await page.inputValue('#preset'), String(bank.findIndex((p) => p.name === 'Telephone')));
  });

  it('matches the input\'s level to the output\'s when Quillon is out', async () => {
    // The processor in an offline context, told at once to play its input matched.
    const levels = await page.evaluate(async () => {
      const { module, demo, model } = await window.quillonPage;
      const rms = (buffer, from) => {
        let sum = 0;
        let count = 0;
        for (let c = 0; c < 2; ++c) {
          const x = buffer.getChannelData(c);
          for (let n = from; n < x.length; ++n, ++count) sum += x[n] * x[n];
        }
        return 10 * Math.log10(sum / count);
      };
      const render = async (wet) => {
        const context = new OfflineAudioContext(2, demo.length, demo.sampleRate);
        await context.audioWorklet.addModule('worklet.js');
        const node = new AudioWorkletNode(context, 'quillon-page', {
          outputChannelCount: [2], processorOptions: { module, values: model.values() },
        });
        node.port.postMessage({ type: 'listen', wet, matched: true });
        await new Promise((resolve) => {
          node.port.onmessage = resolve;
          node.port.postMessage({ type: 'save-state', id: 1 });
        });
        const source = new AudioBufferSourceNode(context, { buffer: demo });
        source.connect(node).connect(context.destination);
        source.start();
        return context.startRendering();
      };
      const half = demo.length / 2;
      return { input: rms(demo, half), wet: rms(await render(true), half), dry: rms(await render(false), half) };
    });
    assert.ok(Math.abs(levels.wet - levels.input) > 1, `Quillon moves the level: ${JSON.stringify(levels)}`);
    assert.ok(Math.abs(levels.dry - levels.wet) < 0.5, `the input matched: ${JSON.stringify(levels)}`);
  });

  it('works with the keyboard alone', async () => {
    await page.selectOption('#preset', { label: 'Default' });
    await page.focus('body');
    const reached = new Set();
    for (let i = 0; i < 60; ++i) {
      await page.keyboard.press('Tab');
      reached.add(await page.evaluate(() => document.activeElement.id || document.activeElement.name));
    }
    const controls = names.flatMap((_, i) => [`param-${i}`, `param-${i}-text`]);
    for (const id of ['file', 'demo', 'play', 'listen-wet', 'match', 'preset', ...controls, 'state-text',
      'state-load', 'state-save', 'state-file', 'render']) {
      assert.ok(reached.has(id), `${id} is reached by Tab`);
    }

    await page.focus('#param-0');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('PageUp');
    assert.equal(await page.inputValue('#param-0-text'), '0.610000');
    await page.focus('#param-3-text');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('0.25');
    await page.keyboard.press('Enter');
    assert.equal(await page.inputValue('#param-3-text'), '0.250000');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('loud');
    await page.keyboard.press('Enter');
    assert.equal(await page.getAttribute('#param-3-text', 'aria-invalid'), 'true');
    const values = await page.evaluate(async () => (await window.quillonPage).model.values());
    assert.deepEqual([values[0], values[3]], [float(0.61), float(0.25)]);
    assert.equal(await page.inputValue('#preset'), '');

    await page.focus('#preset');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.inputValue('#preset'), '0');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.inputValue('#param-0-text'), '0.000000');  // Transparent

    await page.focus('#play');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#play[aria-pressed="true"]');
    await page.keyboard.press('Space');
    await page.waitForSelector('#play[aria-pressed="false"]');
  });

  it('fits its text at 360 px', async () => {
    const narrow = await openPage(browser, server.url, { width: 360, height: 740 });
    await narrow.page.evaluate(async () => (await window.quillonPage).response.settled);
    const overflow = await narrow.page.evaluate(() => {
      const found = [];
      if (document.documentElement.scrollWidth > window.innerWidth) found.push('the page scrolls sideways');
      for (const e of document.querySelectorAll('body *')) {
        const name = `${e.tagName} ${e.id || e.textContent.slice(0, 20)}`;
        const box = e.getBoundingClientRect();
        if (box.width > 0 && (box.left < 0 || box.right > window.innerWidth)) found.push(`${name} leaves the page`);
        const clipping = getComputedStyle(e).overflow !== 'visible' || ['INPUT', 'TEXTAREA'].includes(e.tagName);
        if (clipping && (e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1)) {
          found.push(`${name} clips its text`);
        }
      }
      // The picture's labels are drawn at their own size and stay inside it.
      const frame = document.getElementById('response').getBoundingClientRect();
      const labels = [...document.querySelectorAll('#response text')].map((l) => [l.textContent, l.getBoundingClientRect()]);
      for (const [text, box] of labels) {
        if (box.height < 10) found.push(`the label ${text} is too small to read`);
        if (box.left < frame.left || box.right > frame.right) found.push(`the label ${text} leaves the picture`);
        for (const [other, next] of labels) {
          const gap = 4;  // px between two labels, so that they read as two
          const apart = box.right + gap <= next.left || next.right + gap <= box.left
            || box.bottom <= next.top || next.bottom <= box.top;
          if (other !== text && !apart) found.push(`the labels ${text} and ${other} overlap`);
        }
      }
      return found;
    });
    assert.deepEqual(overflow, []);
    await narrow.page.close();
    assert.deepEqual(narrow.problems, []);
  });
});

describe('the Web Audio Module', () => {
  it('loads in the SDK\'s host, describes itself and processes as the page does', async () => {
    const result = await page.evaluate(async () => {
      const { module, demo, model } = await window.quillonPage;
      const { initializeWamHost } = await import('./wam/sdk.js');
      const { default: Quillon } = await import('./wam/index.js');
      const context = new OfflineAudioContext(2, demo.length, demo.sampleRate);
      const [hostGroupId] = await initializeWamHost(context);
      const wam = await Quillon.createInstance(hostGroupId, context);
      const node = wam.audioNode;
      const info = await node.getParameterInfo();
      const defaults = await node.getParameterValues();
      const telephone = (await window.quillonPage).quillon.presets.find((p) => p.name === 'Telephone');
      const bytes = new Uint8Array(new Float32Array(telephone.values).buffer);
      await node.setState(bytes);
      const afterState = await node.getParameterValues();
      const state = Array.from(await node.getState());
      await node.setParameterValues({ Output: { id: 'Output', value: 0.5, normalized: false } });
      const halved = Array.from(await node.getState());
      await node.setState(bytes);

      const source = new AudioBufferSourceNode(context, { buffer: demo });
      source.connect(node).connect(context.destination);
      source.start();
      const wamOut = await context.startRendering();
      const pageOut = await (await window.quillonPage).render(demo, telephone.values, 1);
      let differing = 0;
      for (let c = 0; c < 2; ++c) {
        const a = wamOut.getChannelData(c);
        const b = pageOut.getChannelData(c);
        for (let n = 0; n < a.length; ++n) if (a[n] !== b[n]) ++differing;
      }
      return {
        descriptor: wam.descriptor,
        info: Object.values(info).map((p) => [p.id, p.defaultValue, p.minValue, p.maxValue]),
        defaults: Object.values(defaults).map((p) => p.value),
        afterState: Object.values(afterState).map((p) => p.value),
        state, halved, differing, expected: Array.from(bytes), modelDefaults: model.values(),
      };
    });
    const { name, vendor, version, identifier } = result.descriptor;
    assert.deepEqual([name, vendor, identifier], ['Quillon', 'corvane', 'com.corvane.quillon']);
    assert.match(nativeText(['--version']), new RegExp(version.replace(/\./g, '\\.')));
    assert.deepEqual(result.info, names.map((n) => [n, float(defaults[n]), 0, 1]));
    assert.deepEqual(result.defaults, names.map((n) => float(defaults[n])));
    assert.deepEqual(result.state, result.expected);
    assert.deepEqual(result.afterState, Array.from(new Float32Array(new Uint8Array(result.expected).buffer)));
    assert.deepEqual(result.halved.slice(36), Array.from(new Uint8Array(new Float32Array([0.5]).buffer)));
    assert.equal(result.differing, 0);
  });
});
