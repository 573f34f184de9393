// What the browser tests stand on: web-dist/ served by a server the tests start (Python's
// http.server, as the manual tells people to serve it), Debian's chromium driven by
// playwright-core (no browser is downloaded), and the native quillon-render to compare with.
//   QUILLON_WEB_DIST  the folder to serve (default build/wasm/web-dist)
//   QUILLON_RENDER    the native renderer (default build/release/tools/quillon-render)
//   QUILLON_CHROMIUM  the browser (default: chromium on PATH)
import { execFileSync, spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join, resolve } from 'node:path';

import { chromium } from 'playwright-core';

const root = resolve(new URL('../..', import.meta.url).pathname);
export const dist = resolve(process.env.QUILLON_WEB_DIST ?? join(root, 'build/wasm/web-dist'));
export const renderer = resolve(process.env.QUILLON_RENDER ?? join(root, 'build/release/tools/quillon-render'));

function onPath(name) {
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    try {
      accessSync(join(folder, name), constants.X_OK);
      return join(folder, name);
    } catch {
      // not in this folder
    }
  }
  return null;
}

// The static server over dist on a free loopback port, under a name of its own; its URL.
export async function startServer() {
  const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0'], {
    cwd: dist, argv0: 'quillon-web-test-server', stdio: ['ignore', 'pipe', 'pipe'],
  });
  const url = await new Promise((done, fail) => {
    let said = '';
    server.stdout.on('data', (chunk) => {
      said += chunk;
      const port = /port (\d+)/.exec(said);
      if (port) done(`http://127.0.0.1:${port[1]}/`);
    });
    server.on('exit', (code) => fail(new Error(`http.server ended (${code}) before serving`)));
  });
  server.stderr.resume();  // its request log
  return { url, stop: () => server.kill() };
}

// Headless chromium; its sandbox stays on except for root, where chromium cannot have it.
export async function startBrowser() {
  const executablePath = process.env.QUILLON_CHROMIUM ?? onPath('chromium');
  if (!executablePath) throw new Error('no chromium on PATH (scripts/setup web), nor QUILLON_CHROMIUM');
  return chromium.launch({
    executablePath,
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// A page of the served folder with the app started; what the page sends anywhere but the
// server fails the test (a request to another host, an error on the page).
export async function openPage(browser, url, viewport = { width: 1280, height: 900 }) {
  const page = await browser.newPage({ viewport });
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.context().on('request', (request) => {
    if (!request.url().startsWith(url) && !/^(data|blob):/.test(request.url())) {
      problems.push(`request to another host: ${request.url()}`);
    }
  });
  await page.goto(`${url}index.html`);
  await page.evaluate(() => window.quillonPage);
  return { page, problems };
}

// ---- Audio files ----

// The samples of a WAV file's data chunk as 32-bit floats (the renderer's default output),
// interleaved.
export function floatSamples(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let at = 12; at + 8 <= view.byteLength;) {
    const id = String.fromCharCode(...bytes.subarray(at, at + 4));
    const size = view.getUint32(at + 4, true);
    if (id === 'fmt ' && (view.getUint16(at + 8, true) !== 3 || view.getUint16(at + 22, true) !== 32)) {
      throw new Error('not a 32-bit float WAV file');
    }
    if (id === 'data') return new Float32Array(Uint8Array.prototype.slice.call(bytes, at + 8, at + 8 + size).buffer);
    at += 8 + size + (size & 1);
  }
  throw new Error('no data in the WAV file');
}

// A 32-bit float WAV file of interleaved samples.
export function floatWavBytes(interleaved, sampleRate, channels = 2) {
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + interleaved.byteLength, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(3, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(sampleRate, 24);
  header.writeUInt32LE(sampleRate * channels * 4, 28);
  header.writeUInt16LE(channels * 4, 32);
  header.writeUInt16LE(32, 34);
  header.write('data', 36);
  header.writeUInt32LE(interleaved.byteLength, 40);
  return Buffer.concat([header, Buffer.from(interleaved.buffer, interleaved.byteOffset, interleaved.byteLength)]);
}

// ---- The native renderer ----

let work = null;
const workFolder = () => (work ??= mkdtempSync(join(tmpdir(), 'quillon-web-tests-')));
export const removeWork = () => work && rmSync(work, { recursive: true, force: true });

// What quillon-render prints for args: its listings, a state.
export const nativeOutput = (args) => execFileSync(renderer, args);
export const nativeText = (args) => nativeOutput(args).toString('utf8');

// quillon-render's output, interleaved floats, for args (--demo, or an input: a WAV file's
// bytes), 128 frames a block.
export function nativeRender(args, input = null) {
  const out = join(workFolder(), 'out.wav');
  const inputArgs = [];
  if (input) {
    writeFileSync(join(workFolder(), 'in.wav'), input);
    inputArgs.push('-i', join(workFolder(), 'in.wav'));
  }
  execFileSync(renderer, ['-q', '--overwrite', '--block-size', '128', ...inputArgs, '-o', out, ...args]);
  return floatSamples(readFileSync(out));
}

// A file in the work folder, for a page to open.
export function workFile(name, bytes) {
  const path = join(workFolder(), name);
  writeFileSync(path, bytes);
  return path;
}

// How two renders differ: samples that differ in any bit, and the largest difference.
export function difference(a, b) {
  if (a.length !== b.length) return { samples: a.length, differing: Infinity, largest: Infinity };
  const bitsA = new Uint32Array(a.buffer, a.byteOffset, a.length);
  const bitsB = new Uint32Array(b.buffer, b.byteOffset, b.length);
  let differing = 0;
  let largest = 0;
  for (let i = 0; i < a.length; ++i) {
    if (bitsA[i] !== bitsB[i]) {
      ++differing;
      largest = Math.max(largest, Math.abs(a[i] - b[i]));
    }
  }
  return { samples: a.length, differing, largest };
}
