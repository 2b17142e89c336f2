// Puts the page together as one HTML file that works from a file:// address:
// the stylesheet and the page's script inline, the worker's script (with its
// WebAssembly) as an inert text block that the page starts as a worker. The
// Content-Security-Policy then allows exactly these inline parts by their
// digests, WebAssembly compilation in the worker, and still no connection.
//
//     node single_file.mjs SITE_DIR OUTPUT_HTML

import {createHash} from 'node:crypto';
import {readFileSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';

const [site, output] = process.argv.slice(2);
const read = (name) => readFileSync(join(site, name), 'utf8');
const digest = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

let html = read('index.html');
const style = `\n${read('ruzuda.css')}`;
const script = `\n${read('ruzuda.js')}`;
// No "</script" may end the block early; the worker's script has none.
const worker = read('ruzuda-worker.js');
if (/<\/script/i.test(worker) || /<\/script/i.test(script)) {
  throw new Error('a script holds "</script" and cannot be put inline');
}

const policy = [
  "default-src 'none'",
  `script-src ${digest(script)} 'wasm-unsafe-eval'`,
  `style-src ${digest(style)}`,
  'worker-src blob:',
  "img-src 'none'",
  "connect-src 'none'",
  "form-action 'none'",
  "base-uri 'none'",
].join('; ');

const replace = (pattern, text) => {
  if (!pattern.test(html)) throw new Error(`index.html has no ${pattern}`);
  html = html.replace(pattern, () => text);
};
replace(/<meta http-equiv="Content-Security-Policy"[^>]*>/,
        `<meta http-equiv="Content-Security-Policy" content="${policy}">`);
replace(/<link rel="stylesheet" href="ruzuda.css">/, `<style>${style}</style>`);
replace(/<script src="ruzuda.js" defer><\/script>\n/, '');
replace(/<\/body>/, `<script type="text/plain" id="worker-source">${worker}</script>\n` +
                        `<script>${script}</script>\n</body>`);
writeFileSync(output, html);
