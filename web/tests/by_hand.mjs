// Things done by hand, not in CI, with the environment of the browser tests
// (see web/README.md):
//
//     node by_hand.mjs screenshot OUTPUT.png
//         a finished conversion of the sample VELM file with its marks
//         converted, as the page shows it (the README's picture)
//     node by_hand.mjs screenshots DIRECTORY
//         the page to look at in the light and the dark colours, at 820 and
//         at 375 pixels, in Japanese and in English, after a success and
//         after a failure
//     node by_hand.mjs time INPUT DIRECTION [RESULT]
//         the seconds from pressing the button to the report, in the page,
//         and the peak memory of the browser's processes meanwhile; the
//         downloaded result is kept as RESULT

import {readFileSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';

import {convertInPage, download, env, freshDirectory, launchBrowser, openPage,
        serveSite} from './page_harness.mjs';
import {browserMemory} from './browser_memory.mjs';

const [what, ...rest] = process.argv.slice(2);
const site = await serveSite();
const browser = await launchBrowser();
try {
  const opened = await openPage(browser, site.url);
  const {page} = opened;
  const sample = {
    input: join(env.examples, 'VELM01.DAT'),
    comment: join(env.examples, 'VELM@MRK.DAT'),
    marks: 'convert',
    noDownload: true,
  };
  if (what === 'screenshot') {
    await page.setViewport({width: 820, height: 600, deviceScaleFactor: 1});
    await convertInPage(opened, sample);
    await page.screenshot({path: rest[0], fullPage: true});
  } else if (what === 'screenshots') {
    // A QUON file whose third line is refused, for the framed message.
    const refused = join(freshDirectory(), 'QUON01.DAT');
    const lines = readFileSync(join(env.examples, 'QUON01.DAT'), 'latin1').split('\r\n');
    writeFileSync(refused, Buffer.from([lines[0], lines[1], '"A","B,', ''].join('\r\n'), 'latin1'));
    const failed = {input: refused, noDownload: true};
    const shots = [
      ['light-820-success', 820, 'light', 'ja', sample],
      ['dark-820-success', 820, 'dark', 'ja', sample],
      ['light-375-failure', 375, 'light', 'ja', failed],
      ['dark-375-failure', 375, 'dark', 'ja', failed],
      ['light-375-english', 375, 'light', 'en', sample],
      ['dark-375-english-failure', 375, 'dark', 'en', failed],
    ];
    for (const [name, width, scheme, language, job] of shots) {
      await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: scheme}]);
      await page.setViewport({width, height: 700, deviceScaleFactor: 1});
      await page.reload({waitUntil: 'load'});
      if (language === 'en') await page.click('#language');
      await convertInPage(opened, job);
      await page.screenshot({path: join(rest[0], `${name}.png`), fullPage: true});
    }
  } else if (what === 'time') {
    const memory = browserMemory(browser);
    const result = await convertInPage(opened, {input: rest[0], direction: rest[1], timeout: 1200000,
                                                noDownload: true});
    const converted = memory.peak();
    let downloaded = null;
    let saveSeconds = null;
    if (!result.hidden) {
      const started = Date.now();
      const bytes = await download(opened, result.download, {timeout: 1200000});
      saveSeconds = (Date.now() - started) / 1000;
      downloaded = bytes ? bytes.length : null;
      if (rest[2] && bytes) writeFileSync(rest[2], bytes);
    }
    memory.stop();
    console.log(JSON.stringify({seconds: result.seconds, saveSeconds, report: result.report,
                                downloaded, peakMiB: Math.round(memory.peak() / 1024),
                                peakMiBConverting: Math.round(converted / 1024)}));
  } else {
    throw new Error('say screenshot OUTPUT.png, screenshots DIRECTORY or time INPUT DIRECTION');
  }
} finally {
  await browser.close();
  site.close();
}
