// Quillon as a Web Audio Module (WAM 2): what a web audio host imports. Its default export
// is the WebAudioModule class; createInstance(groupId, audioContext) gives an instance whose
// audioNode is a stereo AudioWorkletNode running quillon.wasm, with the ten parameters and
// the 40-byte state. Everything it loads lies beside this file.
import { WamNode, WebAudioModule } from './sdk.js';
import { identity } from './identity.js';
import { compileQuillon, stereoNodeOptions } from './quillon.js';

const here = (file) => new URL(file, import.meta.url).href;

// The module is compiled once per page, whatever the number of instances and contexts.
let compiled = null;

class QuillonWamNode extends WamNode {
  // The SDK's processor scripts, then Quillon's, into the context's AudioWorklet.
  static async addModules(audioContext, moduleId) {
    await super.addModules(audioContext, moduleId);
    await audioContext.audioWorklet.addModule(here('./processor.js'));
  }
}

export default class QuillonWam extends WebAudioModule {
  constructor(groupId, audioContext) {
    super(groupId, audioContext);
    this._descriptorUrl = here('./descriptor.json');
  }

  // state, when given: a state as getState gives it (the 40 bytes).
  async initialize(state) {
    await this._loadDescriptor();
    await super.initialize();
    if (state) await this.audioNode.setState(state);
    return this;
  }

  async createAudioNode() {
    compiled ??= compileQuillon();
    const module = await compiled;
    await QuillonWamNode.addModules(this.audioContext, identity.wamIdentifier);
    const node = new QuillonWamNode(this, { ...stereoNodeOptions, processorOptions: { module } });
    await node._initialize();
    return node;
  }
}
