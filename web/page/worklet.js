// The page's AudioWorklet processor: one Quillon instance run in the render quantum, stereo
// 32-bit float. Values and the 40-byte state come and go as messages, handled between
// blocks, so the engine reads the values once at a block's start as in every host.
//
// Beside the engine it follows the loudness going in and coming out, so that listening to
// the input ("Quillon out") can be raised or lowered to the output's level: the engine keeps
// running either way, so switching back is seamless.
import { QuillonModule } from './wam/quillon.js';

// The loudness followed is a mean square over about this many seconds.
const matchSeconds = 3;
// The match never moves the input by more than this.
const matchLimitDb = 24;

// One instantiation of the module per AudioWorklet scope, shared by its processors.
let quillon = null;

class QuillonPageProcessor extends AudioWorkletProcessor {
  // processorOptions: module (the compiled WebAssembly.Module), seed (quillon-render's
  // --seed), values (the ten to start with).
  constructor(options) {
    super();
    const { module, seed = 1, values = null } = options.processorOptions;
    quillon ??= new QuillonModule(module);
    this.engine = quillon.createEngine({ seed, sampleRate });
    if (values) this.engine.setValues(values);
    this.wet = true;
    this.matched = true;
    this.powerIn = 0;
    this.powerOut = 0;
    this.gain = 1;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  // { type: 'value', index, value }, { type: 'values', values }: set for the next block.
  // { type: 'save-state', id }: answered with { type: 'state', id, bytes, values }.
  // { type: 'load-state', id, bytes }: answered with { type: 'state-loaded', id, loaded,
  //   changed, values }.
  // { type: 'listen', wet, matched }: the output (wet) or the input, matched in level or not.
  // { type: 'match', id }: answered with { type: 'match', id, db }, the gain the input takes
  //   when matched.
  // process() itself sends nothing and makes no object.
  receive(message) {
    switch (message.type) {
      case 'value':
        this.engine.setValue(message.index, message.value);
        break;
      case 'values':
        this.engine.setValues(message.values);
        break;
      case 'save-state':
        this.port.postMessage({
          type: 'state', id: message.id, bytes: this.engine.saveState(), values: this.engine.values(),
        });
        break;
      case 'load-state': {
        const { loaded, changed } = this.engine.loadState(message.bytes);
        this.port.postMessage({
          type: 'state-loaded', id: message.id, loaded, changed, values: this.engine.values(),
        });
        break;
      }
      case 'listen':
        this.wet = message.wet;
        this.matched = message.matched;
        break;
      case 'match':
        this.port.postMessage({ type: 'match', id: message.id, db: 20 * Math.log10(this.matchGain()) });
        break;
      default:
        break;
    }
  }

  process(inputs, outputs) {
    const input = inputs[0];
    const output = outputs[0];
    const frames = output[0].length;
    this.engine.process(input, output, frames);
    this.follow(input, output, frames);
    if (!this.wet) this.listenToInput(input, output, frames);
    return true;
  }

  // The loudness of both sides, and the gain that brings the input to the output's.
  follow(input, output, frames) {
    const step = 1 - Math.exp(-frames / (matchSeconds * sampleRate));
    this.powerIn += step * (meanSquare(input, frames) - this.powerIn);
    this.powerOut += step * (meanSquare(output, frames) - this.powerOut);
  }

  matchGain() {
    if (!(this.powerIn > 1e-12) || !(this.powerOut > 1e-12)) return 1;
    const limit = 10 ** (matchLimitDb / 20);
    return Math.min(limit, Math.max(1 / limit, Math.sqrt(this.powerOut / this.powerIn)));
  }

  // The input in place of the output, at the matched level (ramped across the block).
  listenToInput(input, output, frames) {
    const from = this.gain;
    const to = this.matched ? this.matchGain() : 1;
    this.gain = to;
    for (let c = 0; c < 2; ++c) {
      const source = input.length === 0 ? null : input[Math.min(c, input.length - 1)];
      const target = output[c];
      for (let n = 0; n < frames; ++n) {
        target[n] = source ? source[n] * (from + ((to - from) * (n + 1)) / frames) : 0;
      }
    }
  }
}

function meanSquare(channels, frames) {
  if (channels.length === 0) return 0;
  let sum = 0;
  for (let c = 0; c < channels.length; ++c) {
    const channel = channels[c];
    for (let n = 0; n < frames; ++n) sum += channel[n] * channel[n];
  }
  return sum / (channels.length * frames);
}

registerProcessor('quillon-page', QuillonPageProcessor);
