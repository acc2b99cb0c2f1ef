// node bench/node_dump.js MODULE FILE RUNS: the text dump of FILE by the program's module under
// node, RUNS times in one process, its output to standard output; prints the time of each run in
// milliseconds on standard error, one a line.
'use strict';
const [moduleFile, file, runs] = process.argv.slice(2);
require(require('path').resolve(moduleFile))().then((m) => {
  for (let i = 0; i < Number(runs); ++i) {
    const start = process.hrtime.bigint();
    m.ccall('velmidor_dump_file', 'number', ['string'], [file]);
    process.stderr.write(`${Number(process.hrtime.bigint() - start) / 1e6}\n`);
  }
});
