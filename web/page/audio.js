// Sound in the page: decoding a file at its own rate, the player that runs a source through
// Quillon in an AudioContext at the source's rate (so what is heard is what a render
// writes), and the offline render of a whole source.
import { stereoNodeOptions } from './wam/quillon.js';
import { declaredSampleRate } from './wav.js';

const workletUrl = new URL('./worklet.js', import.meta.url).href;
// Files that declare no rate (MP3, Ogg) are decoded at this one.
export const fallbackSampleRate = 48000;

function quillonNode(context, module, values, seed) {
  return new AudioWorkletNode(context, 'quillon-page', {
    ...stereoNodeOptions, processorOptions: { module, seed, values },
  });
}

// The AudioBuffer of an encoded file, at the rate it declares when it declares one.
export async function decodeAudio(arrayBuffer) {
  const rate = declaredSampleRate(arrayBuffer) ?? fallbackSampleRate;
  return new OfflineAudioContext(2, 1, rate).decodeAudioData(arrayBuffer);
}

// source (an AudioBuffer) through Quillon at values, as one block after another of the
// render quantum, into a stereo AudioBuffer of the same length and rate. seed is
// quillon-render's --seed.
export async function renderOffline(module, source, values, seed = 1) {
  const context = new OfflineAudioContext(2, source.length, source.sampleRate);
  await context.audioWorklet.addModule(workletUrl);
  const node = quillonNode(context, module, values, seed);
  const player = new AudioBufferSourceNode(context, { buffer: source });
  player.connect(node).connect(context.destination);
  player.start(0);
  return context.startRendering();
}

// Plays a source in a loop through one Quillon node; the node lives as long as the context,
// which is made (on the first play, as browsers want) at the source's rate.
export class Player {
  constructor(module) {
    this.module = module;
    this.context = null;
    this.node = null;
    this.source = null;
    this.requests = new Map();
    this.nextId = 1;
    this.wet = true;
    this.matched = true;
    this.onMatch = () => {};
    this.asking = null;
  }

  get playing() { return this.source !== null; }

  async play(buffer, values) {
    this.stop();
    if (!this.context || this.context.sampleRate !== buffer.sampleRate) await this.open(buffer.sampleRate, values);
    this.setValues(values);
    this.source = new AudioBufferSourceNode(this.context, { buffer, loop: true });
    this.source.connect(this.node);
    this.source.start();
    await this.context.resume();
    // The match gain, asked for a few times a second while the sound plays.
    this.asking ??= setInterval(async () => {
      this.onMatch((await this.request({ type: 'match' })).db);
    }, 250);
  }

  // Stops the source; the context sleeps until the next play, the processor with it.
  stop() {
    if (this.source) {
      this.source.stop();
      this.source.disconnect();
      this.context.suspend();
    }
    this.source = null;
    clearInterval(this.asking);
    this.asking = null;
  }

  setValues(values) { this.node?.port.postMessage({ type: 'values', values }); }
  // The output (wet) or the input, matched to the output's level or as it is.
  listen(wet, matched) {
    this.wet = wet;
    this.matched = matched;
    this.node?.port.postMessage({ type: 'listen', wet, matched });
  }

  // The processor's state, and loading one into it: answered by messages.
  saveState() { return this.request({ type: 'save-state' }); }
  loadState(bytes) { return this.request({ type: 'load-state', bytes }); }

  async open(sampleRate, values) {
    if (this.context) await this.context.close();
    this.context = new AudioContext({ sampleRate, latencyHint: 'playback' });
    await this.context.audioWorklet.addModule(workletUrl);
    this.node = quillonNode(this.context, this.module, values, 1);
    this.node.port.onmessage = (event) => this.receive(event.data);
    this.node.connect(this.context.destination);
    this.listen(this.wet, this.matched);
  }

  receive(message) {
    const resolve = this.requests.get(message.id);
    this.requests.delete(message.id);
    resolve?.(message);
  }

  request(message) {
    if (!this.node) return Promise.resolve(null);
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.requests.set(id, resolve);
      this.node.port.postMessage({ ...message, id });
    });
  }
}
