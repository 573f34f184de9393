// Writes what the WAM package tells hosts before its module runs, from the built module's
// own description, so no name, version or identifier is written twice:
//   node describe.js quillon.wasm SDK OUT   (OUT/descriptor.json and OUT/identity.js)
// descriptor.json is what WAM hosts read to list the module (with the API version of the
// SDK at SDK, the @webaudiomodules/sdk package); identity.js gives the AudioWorklet
// processor the name it registers under before the module reaches it.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { QuillonModule } from '../wam/quillon.js';

const [wasmPath, sdk, out] = process.argv.slice(2);
if (!wasmPath || !sdk || !out) {
  console.error('usage: node describe.js quillon.wasm SDK OUT');
  process.exit(2);
}
const { default: apiVersion } = await import(pathToFileURL(join(sdk, 'src', 'apiVersion.js')).href);
const quillon = new QuillonModule(new WebAssembly.Module(readFileSync(wasmPath)));
const { identity } = quillon;

const descriptor = {
  identifier: identity.wamIdentifier,
  name: identity.name,
  vendor: identity.vendor,
  version: identity.version,
  apiVersion,
  description: identity.summary,
  thumbnail: '',
  keywords: ['effect', 'compressor', 'saturator', 'tone', 'stereo'],
  isInstrument: false,
  website: '',
  hasAudioInput: true,
  hasAudioOutput: true,
  hasAutomationInput: true,
  hasAutomationOutput: false,
  hasMidiInput: false,
  hasMidiOutput: false,
  hasMpeInput: false,
  hasMpeOutput: false,
  hasOscInput: false,
  hasOscOutput: false,
  hasSysexInput: false,
  hasSysexOutput: false,
};
writeFileSync(join(out, 'descriptor.json'), `${JSON.stringify(descriptor, null, 2)}\n`);
writeFileSync(join(out, 'identity.js'),
  '// Written by describe.js from the module\'s description: the WAM\'s identity.\n' +
  `export const identity = ${JSON.stringify(identity, null, 2)};\n`);
