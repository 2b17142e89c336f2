// Two things done by hand, not in CI, with the environment of the browser
// tests (see web/README.md):
//
//     node by_hand.mjs screenshot OUTPUT.png
//         a finished conversion of the sample VELM file with its marks
//         converted, as the page shows it
//     node by_hand.mjs time INPUT DIRECTION [RESULT]
//         the seconds from pressing the button to the report, in the page;
//         the downloaded result is kept as RESULT

import {writeFileSync} from 'node:fs';
import {join} from 'node:path';

import {convertInPage, env, launchBrowser, openPage, serveSite} from './page_harness.mjs';

const [what, ...rest] = process.argv.slice(2);
const site = await serveSite();
const browser = await launchBrowser();
try {
  const opened = await openPage(browser, site.url);
  if (what === 'screenshot') {
    await opened.page.setViewport({width: 820, height: 600, deviceScaleFactor: 1});
    await convertInPage(opened, {
      input: join(env.examples, 'VELM01.DAT'),
      comment: join(env.examples, 'VELM@MRK.DAT'),
      marks: 'convert',
    });
    await opened.page.screenshot({path: rest[0], fullPage: true});
  } else if (what === 'time') {
    const result = await convertInPage(opened, {input: rest[0], direction: rest[1], timeout: 600000});
    if (rest[2] && result.bytes) writeFileSync(rest[2], result.bytes);
    console.log(JSON.stringify({seconds: result.seconds, report: result.report,
                                downloaded: result.bytes ? result.bytes.length : null}));
  } else {
    throw new Error('say screenshot OUTPUT.png or time INPUT DIRECTION');
  }
} finally {
  await browser.close();
  site.close();
}
