// Quillon's WebAssembly module from JavaScript, the same in a page, a worker, an AudioWorklet
// and node: compile the module once where fetch is (compileQuillon), hand the compiled
// module on (it survives postMessage and processorOptions), instantiate it wherever it runs
// (new QuillonModule). An AudioWorklet has no URL and no TextDecoder: none is used outside
// compileQuillon, and every text is ASCII.

// The compiled module from url (by default the quillon.wasm beside this file).
export async function compileQuillon(url = new URL('./quillon.wasm', import.meta.url)) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

// How an AudioWorkletNode over a Quillon instance is connected, in the page and as a WAM:
// one stereo input (a mono source feeds both sides, more channels are mixed down to two by
// the speaker rules) and one stereo output.
export const stereoNodeOptions = Object.freeze({
  numberOfInputs: 1,
  numberOfOutputs: 1,
  outputChannelCount: [2],
  channelCount: 2,
  channelCountMode: 'explicit',
  channelInterpretation: 'speakers',
});

// One instantiation of the module: its description, and the instances made in its memory.
export class QuillonModule {
  constructor(module) {
    this.exports = new WebAssembly.Instance(module, {}).exports;
    this.exports._initialize();
    const x = this.exports;
    this.blockFrames = x.quillon_block_frames();
    this.stateSize = x.quillon_state_size();
    this.paramCount = x.quillon_param_count();
    this.textChars = x.quillon_param_text_chars();
    this.identity = {
      name: this.string(x.quillon_effect_name()),
      vendor: this.string(x.quillon_vendor()),
      version: this.string(x.quillon_version()),
      summary: this.string(x.quillon_summary()),
      wamIdentifier: this.string(x.quillon_wam_identifier()),
    };
    this.params = [];
    for (let i = 0; i < this.paramCount; ++i) {
      this.params.push({
        index: i,
        name: this.string(x.quillon_param_name(i)),
        comment: this.string(x.quillon_param_comment(i)),
        defaultValue: x.quillon_param_default(i),
      });
    }
    this.presets = [];
    for (let i = 0; i < x.quillon_preset_count(); ++i) {
      this.presets.push({
        name: this.string(x.quillon_preset_name(i)),
        purpose: this.string(x.quillon_preset_purpose(i)),
        values: Array.from(this.floats(x.quillon_preset_values(i), this.paramCount)),
      });
    }
    this.text = x.quillon_alloc(256);
  }

  // Views into the module's memory, which never grows, so a view stays valid.
  bytes(pointer, count) { return new Uint8Array(this.exports.memory.buffer, pointer, count); }
  floats(pointer, count) { return new Float32Array(this.exports.memory.buffer, pointer, count); }

  string(pointer) {
    const memory = new Uint8Array(this.exports.memory.buffer);
    let end = pointer;
    while (memory[end] !== 0) ++end;
    return String.fromCharCode(...memory.subarray(pointer, end));
  }

  // The text a host shows for parameter index at value (the plug-ins' own display text).
  display(index, value) {
    this.exports.quillon_display(index, value, this.text);
    return this.string(this.text);
  }

  // The value a typed text names for parameter index (into 0..1), or null when it names none.
  parse(index, text) {
    const room = 255;
    const memory = this.bytes(this.text, room + 1);
    let n = 0;
    for (; n < text.length && n < room; ++n) {
      const code = text.charCodeAt(n);
      memory[n] = code < 128 ? code : 63;  // no such character in a number: '?' refuses it
    }
    memory[n] = 0;
    const value = this.exports.quillon_parse(index, this.text);
    return Number.isNaN(value) ? null : value;
  }

  // The built-in demo signal (as quillon-render --demo has it): its rate and two channels.
  demo() {
    const x = this.exports;
    const frames = x.quillon_demo_frames();
    const chunk = 4096;
    const buffer = x.quillon_alloc(2 * chunk * 4);
    const channels = [new Float32Array(frames), new Float32Array(frames)];
    for (let first = 0; first < frames; first += chunk) {
      const count = Math.min(chunk, frames - first);
      x.quillon_demo(first, count, buffer, buffer + chunk * 4);
      channels[0].set(this.floats(buffer, count), first);
      channels[1].set(this.floats(buffer + chunk * 4, count), first);
    }
    x.quillon_free(buffer);
    return { sampleRate: x.quillon_demo_rate(), channels };
  }

  createEngine(options = {}) { return new QuillonEngine(this, options); }
  createResponse() { return new QuillonResponse(this); }
}

// One engine instance: values, blocks of stereo float audio, the 40-byte state.
export class QuillonEngine {
  // seed: as quillon-render's --seed (the noise, so the dither); sampleRate in Hz.
  constructor(module, { seed = 1, sampleRate = 44100 } = {}) {
    this.module = module;
    this.x = module.exports;
    this.pointer = this.x.quillon_create(seed >>> 0, sampleRate);
    if (this.pointer === 0) throw new Error('Quillon: the module has no room for another instance');
    this.left = module.floats(this.x.quillon_block(this.pointer, 0), module.blockFrames);
    this.right = module.floats(this.x.quillon_block(this.pointer, 1), module.blockFrames);
    this.state = module.bytes(this.x.quillon_state(this.pointer), module.stateSize);
  }

  setSampleRate(rate) { this.x.quillon_set_rate(this.pointer, rate); }
  setValue(index, value) { this.x.quillon_set_value(this.pointer, index, value); }
  value(index) { return this.x.quillon_value(this.pointer, index); }
  values() { return Array.from({ length: this.module.paramCount }, (_, i) => this.value(i)); }
  setValues(values) { values.forEach((v, i) => this.setValue(i, v)); }

  // frames of input (an array of channels: none is silence, one is fed to both sides) into
  // the two output channels, from offset on in each; any length, in blocks the module takes.
  // It copies sample by sample and makes no object, so an audio thread collects no garbage.
  process(input, output, frames, offset = 0) {
    const block = this.module.blockFrames;
    const left = input.length > 0 ? input[0] : null;
    const right = input.length > 1 ? input[1] : left;
    const [inL, inR] = [this.left, this.right];
    const [outL, outR] = output;
    for (let done = 0; done < frames; done += block) {
      const count = Math.min(block, frames - done);
      const at = offset + done;
      if (left) {
        for (let n = 0; n < count; ++n) {
          inL[n] = left[at + n];
          inR[n] = right[at + n];
        }
      }
      this.x.quillon_process(this.pointer, count, left ? 1 : 0);
      for (let n = 0; n < count; ++n) {
        outL[at + n] = inL[n];
        outR[at + n] = inR[n];
      }
    }
  }

  reset() { this.x.quillon_reset(this.pointer); }

  saveState() {
    this.x.quillon_save_state(this.pointer);
    return new Uint8Array(this.state);
  }

  // bytes: a state as saved (a longer one's first 40 bytes count). loaded is false, and
  // nothing changes, for fewer bytes.
  loadState(bytes) {
    const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    this.state.set(data.subarray(0, this.module.stateSize));
    const answer = this.x.quillon_load_state(this.pointer, data.length);
    return { loaded: answer !== 0, changed: answer === 3 };
  }

  dispose() {
    if (this.pointer !== 0) this.x.quillon_destroy(this.pointer);
    this.pointer = 0;
  }
}

// The response of a setting, as the manual's preset pictures measure it.
export class QuillonResponse {
  constructor(module) {
    this.module = module;
    this.x = module.exports;
    this.pointer = this.x.quillon_response_create();
    if (this.pointer === 0) throw new Error('Quillon: the module has no room for a measurer');
    const tones = this.x.quillon_response_tones(this.pointer);
    this.hz = Array.from(module.floats(this.x.quillon_response_hz(this.pointer), tones));
    this.levelDb = this.x.quillon_response_level_db();
    this.input = module.floats(this.x.quillon_response_values(this.pointer), module.paramCount);
  }

  // The gain in dB at each of this.hz for values.
  measure(values) {
    this.input.set(values);
    const gains = this.x.quillon_response_measure(this.pointer);
    return Array.from(this.module.floats(gains, this.hz.length));
  }

  dispose() {
    if (this.pointer !== 0) this.x.quillon_response_destroy(this.pointer);
    this.pointer = 0;
  }
}
