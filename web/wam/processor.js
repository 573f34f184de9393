// Quillon's Web Audio Module processor: the SDK's WamProcessor over one Quillon instance.
// The SDK splits each render quantum where automation events fall; each piece is one block
// for the engine, which reads the ten values once at its start, as hosts that split blocks
// at parameter changes have it. The state is the plug-ins' 40-byte chunk.
//
// Loaded into an AudioWorklet after the SDK's own scripts (QuillonWamNode.addModules), so
// the SDK's classes wait in the module scope of Quillon's identifier.
import { identity } from './identity.js';
import { QuillonModule } from './quillon.js';

const scope = globalThis.webAudioModules.getModuleScope(identity.wamIdentifier);
const { WamProcessor, WamParameterInfo } = scope;

// One instantiation of the module per AudioWorklet scope, shared by its processors.
let quillon = null;

class QuillonWamProcessor extends WamProcessor {
  // processorOptions: module (the compiled WebAssembly.Module) and the SDK's own.
  constructor(options) {
    super(options);
    quillon ??= new QuillonModule(options.processorOptions.module);
    this.engine = quillon.createEngine({ seed: options.processorOptions.seed ?? 1, sampleRate });
    this.ids = quillon.params.map((p) => p.name);
  }

  // The ten parameters, named as in every format, 0..1, with the plug-ins' defaults.
  _generateWamParameterInfo() {
    const info = {};
    for (const p of quillon.params) {
      info[p.name] = new WamParameterInfo(p.name, {
        type: 'float', label: p.name, defaultValue: p.defaultValue, minValue: 0, maxValue: 1,
      });
    }
    return info;
  }

  // The parameters' values into the engine (as single-precision values, as it stores them).
  _takeValues() {
    for (let i = 0; i < this.ids.length; ++i) {
      this.engine.setValue(i, this._parameterState[this.ids[i]].value);
    }
  }

  _process(startSample, endSample, inputs, outputs) {
    this._takeValues();
    const input = inputs[0] ?? [];
    const output = outputs[0];
    this.engine.process(input, output, endSample - startSample, startSample);
  }

  // The 40 state bytes, as every format saves them.
  _getState() {
    this._takeValues();
    return this.engine.saveState();
  }

  // A state as saved (bytes: a typed array, an ArrayBuffer or an array of numbers); a state
  // in the SDK's own form ({ parameterValues }) as the SDK loads it.
  _setState(state) {
    if (state instanceof ArrayBuffer || ArrayBuffer.isView(state) || Array.isArray(state)) {
      const bytes = ArrayBuffer.isView(state)
        ? new Uint8Array(state.buffer, state.byteOffset, state.byteLength)
        : new Uint8Array(state);
      if (!this.engine.loadState(bytes).loaded) return;
      // The values as loaded (clamped) become the parameters' values, without a ramp.
      for (let i = 0; i < this.ids.length; ++i) {
        this._setParameterValue({ id: this.ids[i], value: this.engine.value(i), normalized: false },
          false);
      }
      return;
    }
    super._setState(state);
  }
}

registerProcessor(identity.wamIdentifier, QuillonWamProcessor);
