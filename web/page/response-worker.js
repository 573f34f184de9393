// Measures the response of settings off the page's thread (a render of the engine takes a
// few tens of milliseconds): { module } once, then { id, values } for each measurement,
// answered with { id, gains }.
import { QuillonModule } from './wam/quillon.js';

let response = null;

globalThis.onmessage = ({ data }) => {
  if (data.module) {
    response = new QuillonModule(data.module).createResponse();
    globalThis.postMessage({ hz: response.hz, levelDb: response.levelDb });
    return;
  }
  globalThis.postMessage({ id: data.id, gains: response.measure(data.values) });
};
