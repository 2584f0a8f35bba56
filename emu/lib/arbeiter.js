'use strict';
// A scenario file run again in a worker thread with `daten` as its
// workerData: the promise of the one message the worker posts. Runs that are
// compared with each other go side by side this way, each on its own core.
const { Worker } = require('worker_threads');

function imArbeiter(datei, daten) {
  return new Promise((resolve, reject) => {
    const w = new Worker(datei, { workerData: daten });
    w.once('message', resolve);
    w.once('error', reject);
  });
}

module.exports = { imArbeiter };
