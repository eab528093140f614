// node sanitize.js [--repeat K] FILE...
// Sanitizes each file K times with DOMPurify on one jsdom window and prints
// the same summary line as qp-corpus: "dompurify: N documents, B bytes, T s, X MB/s".
'use strict';
const fs = require('fs');
const { JSDOM } = require('jsdom');
const createDOMPurify = require('dompurify');

let repeat = 1;
const files = [];
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--repeat' && i + 1 < args.length) repeat = Math.max(1, parseInt(args[++i], 10));
  else files.push(args[i]);
}
const inputs = files.map((file) => fs.readFileSync(file, 'utf8'));
const bytes = files.reduce((sum, file) => sum + fs.statSync(file).size, 0);

const { window } = new JSDOM('');
const DOMPurify = createDOMPurify(window);
// Warm up once so that start-up costs are not counted.
for (const html of inputs) DOMPurify.sanitize(html, { WHOLE_DOCUMENT: true });

let checksum = 0;
const start = process.hrtime.bigint();
for (let round = 0; round < repeat; round++) {
  for (const html of inputs) checksum += DOMPurify.sanitize(html, { WHOLE_DOCUMENT: true }).length;
}
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
const total = bytes * repeat;
console.log(`dompurify: ${inputs.length * repeat} documents, ${total} bytes, ${seconds.toFixed(3)} s, ` +
            `${(total / 1e6 / seconds).toFixed(1)} MB/s` + (checksum < 0 ? '' : ''));
