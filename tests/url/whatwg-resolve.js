// The reference for link resolution: reads lines "base<TAB>link" (UTF-8)
// and prints, one line each and in order, "ok<TAB>" and the address that
// the WHATWG URL parser (`new URL(link, base)`) makes, or "error<TAB>" and
// why it makes none.
'use strict';
const lines = require('fs').readFileSync(0, 'utf8').split('\n');
if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
const answers = lines.map((line) => {
  const tab = line.indexOf('\t');
  if (tab < 0) return 'error\tno tab in the line';
  try {
    return 'ok\t' + new URL(line.slice(tab + 1), line.slice(0, tab)).href;
  } catch (e) {
    return 'error\t' + (e.code || e.name);
  }
});
process.stdout.write(answers.map((a) => a + '\n').join(''));
