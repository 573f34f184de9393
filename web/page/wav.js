// Audio files in the page: the sample rate a WAV or FLAC file declares (so it is decoded at
// its own rate, not resampled to another), and WAV files of 32-bit float samples, as
// quillon-render writes them by default.

const text = (view, at, length) =>
  String.fromCharCode(...new Uint8Array(view.buffer, view.byteOffset + at, length));

// The rate in Hz a WAV (RIFF) or FLAC file declares, or null for anything else.
export function declaredSampleRate(arrayBuffer) {
  const view = new DataView(arrayBuffer);
  if (view.byteLength >= 12 && text(view, 0, 4) === 'RIFF' && text(view, 8, 4) === 'WAVE') {
    for (let at = 12; at + 8 <= view.byteLength;) {
      const size = view.getUint32(at + 4, true);
      if (text(view, at, 4) === 'fmt ' && at + 16 <= view.byteLength) {
        return view.getUint32(at + 12, true) || null;
      }
      at += 8 + size + (size & 1);
    }
    return null;
  }
  // FLAC: "fLaC", then the STREAMINFO block: a 4-byte header, then the rate in 20 bits
  // after 10 bytes of block and frame sizes.
  if (view.byteLength >= 21 && text(view, 0, 4) === 'fLaC') {
    const rate = (view.getUint8(18) << 12) | (view.getUint8(19) << 4) | (view.getUint8(20) >> 4);
    return rate || null;
  }
  return null;
}

// A WAV file (format 3, IEEE float, 32 bits) of the channels of an AudioBuffer.
export function floatWav(audioBuffer) {
  const channels = audioBuffer.numberOfChannels;
  const frames = audioBuffer.length;
  const dataBytes = frames * channels * 4;
  const header = 12 + 8 + 16 + 8;
  const view = new DataView(new ArrayBuffer(header + dataBytes));
  const put = (at, s) => { for (let i = 0; i < s.length; ++i) view.setUint8(at + i, s.charCodeAt(i)); };
  put(0, 'RIFF');
  view.setUint32(4, header - 8 + dataBytes, true);
  put(8, 'WAVE');
  put(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 3, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, audioBuffer.sampleRate, true);
  view.setUint32(28, audioBuffer.sampleRate * channels * 4, true);
  view.setUint16(32, channels * 4, true);
  view.setUint16(34, 32, true);
  put(36, 'data');
  view.setUint32(40, dataBytes, true);
  const data = new Float32Array(view.buffer, header, frames * channels);
  for (let c = 0; c < channels; ++c) {
    const channel = audioBuffer.getChannelData(c);
    for (let n = 0; n < frames; ++n) data[n * channels + c] = channel[n];
  }
  return new Blob([view.buffer], { type: 'audio/wav' });
}
