// The page: a sound (a file or the demo signal) played through Quillon and back (level
// matched), the ten controls and the bank, the response of the current settings, the state
// bytes, and the render of the whole sound into a WAV file. Everything it loads lies in its
// own folder; it asks no other host for anything.
import { Controls } from './controls.js';
import { Player, decodeAudio, renderOffline } from './audio.js';
import { ResponseView } from './response.js';
import { floatWav } from './wav.js';
import { QuillonModule, compileQuillon } from './wam/quillon.js';

const $ = (id) => document.getElementById(id);

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0'))
  .join('').replace(/(.{8})(?!$)/g, '$1 ');

// Bytes from hexadecimal digits (blanks between them allowed), or null for anything else.
function fromHex(text) {
  const digits = text.replace(/\s+/g, '');
  if (!/^([0-9a-fA-F]{2})*$/.test(digits)) return null;
  return Uint8Array.from(digits.match(/../g) ?? [], (pair) => parseInt(pair, 16));
}

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

function demoBuffer(quillon) {
  const { sampleRate, channels } = quillon.demo();
  const buffer = new AudioBuffer({ length: channels[0].length, numberOfChannels: 2, sampleRate });
  channels.forEach((samples, c) => buffer.copyToChannel(samples, c));
  return buffer;
}

const describe = (buffer, name) => `${name}: ${(buffer.length / buffer.sampleRate).toFixed(1)} s at `
  + `${buffer.sampleRate} Hz, ${buffer.numberOfChannels === 1 ? 'mono (fed to both sides)' : 'stereo'}`;

async function start() {
  const module = await compileQuillon();
  const quillon = new QuillonModule(module);
  // The page's values and state, kept by an instance that never processes: values are stored
  // as the engine stores them and states load by its rules.
  const model = quillon.createEngine();
  const player = new Player(module);
  const response = new ResponseView($('response'), $('response-caption'), module);
  const demo = demoBuffer(quillon);
  let source = { buffer: demo, name: 'The demo signal', file: 'demo' };

  $('version').textContent = quillon.identity.version;
  $('summary').textContent = quillon.identity.summary;

  const preset = $('preset');
  const custom = new Option('Changed settings', '');
  custom.hidden = true;
  preset.add(custom);
  quillon.presets.forEach((p, i) => preset.add(new Option(p.name, String(i))));

  const controls = new Controls($('controls'), quillon, (index, value) => {
    model.setValue(index, value);
    changed();
  });

  function changed() {
    const values = model.values();
    controls.show(values);
    player.setValues(values);
    response.update(values);
    const match = quillon.presets.findIndex((p) => p.values.every((v, i) => v === values[i]));
    preset.value = match < 0 ? '' : String(match);
    $('preset-purpose').textContent = match < 0 ? '' : quillon.presets[match].purpose;
    $('state-text').value = hex(model.saveState());
  }

  preset.addEventListener('change', () => {
    if (preset.value === '') return;
    model.setValues(quillon.presets[Number(preset.value)].values);
    changed();
  });

  // ---- Sound ----
  const useSource = (next) => {
    source = next;
    $('source').textContent = describe(source.buffer, source.name);
    if (player.playing) player.play(source.buffer, model.values());
  };
  $('demo').addEventListener('click', () => useSource({ buffer: demo, name: 'The demo signal', file: 'demo' }));
  $('file').addEventListener('change', async () => {
    const file = $('file').files[0];
    if (!file) return;
    try {
      const buffer = await decodeAudio(await file.arrayBuffer());
      useSource({ buffer, name: file.name, file: file.name.replace(/\.[^.]*$/, '') });
    } catch (error) {
      $('status').textContent = `${file.name} could not be decoded (${error.message}).`;
    }
  });
  $('play').addEventListener('click', async () => {
    if (player.playing) {
      player.stop();
    } else {
      await player.play(source.buffer, model.values());
    }
    $('play').textContent = player.playing ? 'Stop' : 'Play';
    $('play').setAttribute('aria-pressed', String(player.playing));
  });
  const listen = () => player.listen($('listen-wet').checked, $('match').checked);
  for (const id of ['listen-wet', 'listen-dry', 'match']) $(id).addEventListener('change', listen);
  player.onMatch = (db) => {
    const by = `${Math.abs(db).toFixed(1)} dB`;
    $('match-gain').textContent = `Quillon out is ${db >= 0 ? 'raised' : 'lowered'} by ${by} to match`;
  };

  // ---- State ----
  const loadState = (bytes, from) => {
    const { loaded } = model.loadState(bytes);
    $('state-status').textContent = loaded
      ? `Loaded ${from}.`
      : `${from} holds ${bytes.length} bytes; a state has ${quillon.stateSize}.`;
    if (loaded) changed();
  };
  $('state-load').addEventListener('click', () => {
    const bytes = fromHex($('state-text').value);
    if (bytes === null) {
      $('state-status').textContent = 'These are not bytes in hexadecimal (two digits each).';
    } else {
      loadState(bytes, 'the bytes');
    }
  });
  $('state-save').addEventListener('click', () => {
    download(new Blob([model.saveState()], { type: 'application/octet-stream' }), 'quillon.state');
  });
  $('state-file').addEventListener('change', async () => {
    const file = $('state-file').files[0];
    if (file) loadState(new Uint8Array(await file.arrayBuffer()), file.name);
  });

  // ---- Render ----
  $('render').addEventListener('click', async () => {
    const { buffer, file } = source;
    $('render').disabled = true;
    $('render-status').textContent = 'Rendering…';
    const started = performance.now();
    try {
      const rendered = await renderOffline(module, buffer, model.values());
      download(floatWav(rendered), `${file}-quillon.wav`);
      $('render-status').textContent = `Rendered ${(buffer.length / buffer.sampleRate).toFixed(1)} s `
        + `in ${((performance.now() - started) / 1000).toFixed(1)} s.`;
    } catch (error) {
      $('render-status').textContent = `The render failed (${error.message}).`;
    } finally {
      $('render').disabled = false;
    }
  });

  useSource(source);
  changed();
  $('status').textContent = 'Ready.';
  // For scripts that drive the page (its browser tests): what it is made of.
  return {
    module, quillon, model, player, response, demo,
    get source() { return source.buffer; },
    render: (buffer, values, seed) => renderOffline(module, buffer, values, seed),
  };
}

window.quillonPage = start().catch((error) => {
  $('status').textContent = `Quillon could not start: ${error.message}`;
  throw error;
});
