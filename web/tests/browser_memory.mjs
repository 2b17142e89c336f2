// The memory of the browser's processes as the system counts it: the sum of
// the proportional set sizes (memory shared between processes counted once,
// split among them) of the browser and every process below it, sampled
// every 100 ms until stopped, with the peak kept. Linux only (/proc).

import {readFileSync, readdirSync} from 'node:fs';

function parents() {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      // The parent is the fourth field, after the name in parentheses.
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  return parent;
}

// KiB of the process tree under root.
export function treeMemory(root) {
  const parent = parents();
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of parent) {
      if (tree.has(ppid) && !tree.has(pid)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  let total = 0;
  for (const pid of tree) {
    try {
      const match = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (match) total += Number(match[1]);
    } catch {
      // Gone meanwhile.
    }
  }
  return total;
}

export function browserMemory(browser) {
  const root = browser.process().pid;
  let peak = treeMemory(root);
  const timer = setInterval(() => {
    peak = Math.max(peak, treeMemory(root));
  }, 100);
  return {peak: () => peak, stop: () => clearInterval(timer)};
}
