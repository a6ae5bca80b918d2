// The page as scripts/screenshot shows it; see there.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const bin = process.env.CHPRG_BIN;
const output = process.argv[2];

function firstLine(child, pattern) {
  return new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (data) => {
      text += data;
      const match = pattern.exec(text);
      if (match) resolve(match);
    });
    child.once('exit', () => reject(new Error(`ended before its line: ${text}`)));
  });
}

async function main() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'chprg-screenshot-'));
  const children = [];
  let browser;
  try {
    fs.copyFileSync(process.env.CHPRG_EXAMPLE, path.join(folder, 'QDT4261.FRQ'));
    const radio = spawn(path.join(bin, 'chprg-radio'), ['--listen', '127.0.0.1:0'], { stdio: ['ignore', 'pipe', 'ignore'] });
    children.push(radio);
    const address = (await firstLine(radio, /listening on (\S+)\n/))[1];
    const studio = spawn(path.join(bin, 'chprg-studio'), ['--no-browser', '--listen', '0', 'QDT4261.FRQ'], {
      cwd: folder,
      env: { ...process.env, CHPRG_COM1: `rfc2217://${address}`, CHPRG_COM2: path.join(folder, 'no-port') },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    children.push(studio);
    const url = (await firstLine(studio, /^chprg-studio: (\S+)\n/m))[1];
    const chromiumPath = (process.env.PATH || '').split(path.delimiter)
      .map((dir) => path.join(dir, 'chromium')).find((p) => fs.existsSync(p));
    browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
    const page = await browser.newPage({ viewport: { width: 1100, height: 1000 }, locale: 'en-US' });
    await page.goto(url);
    await page.getByRole('table', { name: 'Channels' }).waitFor();
    const input = page.getByLabel('Channel 2 first frequency');
    await input.fill('435.1');
    await page.waitForFunction(() => document.getElementById('r1-first').getAttribute('aria-invalid') === 'true');
    await page.getByText('CTS asserted').waitFor();
    await page.evaluate(() => document.activeElement.blur());
    await page.screenshot({ path: output, fullPage: true });
  } finally {
    if (browser) await browser.close();
    for (const child of children) child.kill('SIGTERM');
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`screenshot: ${error.message}`);
  process.exit(1);
});
