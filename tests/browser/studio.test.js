// The studio's page in headless Chromium (Debian's, through playwright-core),
// against the native chprg-studio and, when CHPRG_STUDIO_EXE names it,
// against chprg-studio.exe under Wine. The radio is the emulator,
// chprg-radio, on a loopback port.
//
//   CHPRG_BIN         the native build's bin folder (chprg-studio, chprg-radio, chprg1)
//   CHPRG_STUDIO_EXE  chprg-studio.exe, run through CHPRG_WINE_RUN (scripts/wine-run)
//   CHPRG_CHROMIUM    the browser (default: chromium from PATH)
'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const bin = process.env.CHPRG_BIN;
if (!bin) throw new Error('CHPRG_BIN must name the build\'s bin folder');

// A byte every 4 x 10 x factor timer steps of 128 / 1193182 s.
const nominalGapMs = (factor) => (40 * factor * 128 * 1000) / 1193182;
const gapToleranceMs = 1;
const NOT_READY = ' A rádió nincs beviteli módban';

function findOnPath(name) {
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(folder, name);
    if (fs.existsSync(candidate)) return candidate;
  }
  return null;
}

const browserPath = process.env.CHPRG_CHROMIUM || findOnPath('chromium');

function scratch() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'chprg-studio-test-'));
}

// The first line a child writes that matches `pattern`.
function lineMatching(child, pattern, what, ms = 60000) {
  return new Promise((resolve, reject) => {
    let buffer = '';
    const timer = setTimeout(() => reject(new Error(`${what}: no line after ${ms} ms: ${buffer}`)), ms);
    const onData = (data) => {
      buffer += data.toString();
      const match = pattern.exec(buffer);
      if (match) {
        clearTimeout(timer);
        child.stdout.off('data', onData);
        resolve(match);
      }
    };
    child.stdout.on('data', onData);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} ended (${code}) before its line: ${buffer}`));
    });
  });
}

// chprg-radio on a free loopback port; its reports collect in `output`.
async function startRadio(options = []) {
  const child = spawn(path.join(bin, 'chprg-radio'), ['--listen', '127.0.0.1:0', ...options], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const radio = { child, output: '' };
  child.stdout.on('data', (data) => { radio.output += data.toString(); });
  const match = await lineMatching(child, /listening on (\S+)\n/, 'chprg-radio');
  radio.url = `rfc2217://${match[1]}`;
  // The report of the session that received the image.
  radio.imageReport = () => radio.output.split(/(?=^session from )/m).find((r) => /bytes received: [1-9]/.test(r)) || '';
  return radio;
}

function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => { child.kill('SIGKILL'); }, 10000);
    child.once('exit', () => { clearTimeout(timer); resolve(); });
    child.kill('SIGTERM');
  });
}

// The studio on a free port, editing FILE in `folder`.
async function startStudio(kind, folder, file, com1) {
  const env = { ...process.env, CHPRG_COM1: com1, CHPRG_COM2: path.join(folder, 'no-such-port') };
  const args = ['--no-browser', '--listen', '0', file];
  const child = kind === 'wine'
    ? spawn(process.env.CHPRG_WINE_RUN, [process.env.CHPRG_STUDIO_EXE, ...args], { cwd: folder, env, stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn(path.join(bin, 'chprg-studio'), args, { cwd: folder, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (data) => { errors += data.toString(); });
  const match = await lineMatching(child, /^chprg-studio: (http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]+))\r?\n/m,
    'chprg-studio', kind === 'wine' ? 120000 : 20000);
  return { child, url: match[1], port: Number(match[2]), token: match[3], errors: () => errors };
}

// A plain HTTP request with any headers (fetch() would not let Host be set).
function request(port, { method = 'GET', path: target = '/api/version', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers }, (res) => {
      let text = '';
      res.on('data', (data) => { text += data; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

// Where the image holds each channel's record.
const SLOTS = [20, 80, 144, 204, 266, 326, 386, 446];

function expectedCode(kilohertz) {
  const steps = Math.round((kilohertz - 430000) / 12.5);
  return 0xbfff - steps;
}

const kinds = [['native', 'chprg-studio']];
// Wine maps every /dev/ttyS* to a COM port, and /dev/ttyS0 here is the
// machine's console: the Wine half runs only inside the private mount
// namespace of scripts/masked-run --wine (unshare -m, each /dev/ttyS*
// covered by /dev/null), which its check confirms; scripts/wine-run refuses
// again on its own.
if (process.env.CHPRG_STUDIO_EXE) {
  const masked = spawnSync(path.join(__dirname, '..', '..', 'scripts', 'masked-run'), ['--check'], { stdio: 'inherit' });
  if (masked.status === 0) kinds.push(['wine', 'chprg-studio.exe under Wine']);
}

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: browserPath, headless: true });
});
after(async () => {
  if (browser) await browser.close();
});

for (const [kind, title] of kinds) {
  describe(title, () => {
    let folder;
    let radio;
    let studio;
    let page;

    before(async () => {
      folder = scratch();
      fs.copyFileSync(path.join(__dirname, 'fixtures', 'start.FRQ'), path.join(folder, 'QDT4261.FRQ'));
      radio = await startRadio(['--min-gap-ms', String(nominalGapMs(10) - gapToleranceMs)]);
      studio = await startStudio(kind, folder, 'QDT4261.FRQ', radio.url);
      const context = await browser.newContext({ locale: 'en-US' });
      page = await context.newPage();
      await page.goto(studio.url);
      await page.getByRole('table', { name: 'Channels' }).waitFor();
    });

    after(async () => {
      if (page) await page.context().close();
      if (studio) await stopChild(studio.child);
      if (radio) await stopChild(radio.child);
      if (folder) fs.rmSync(folder, { recursive: true, force: true });
    });

    test('the page has eight rows with their names, and the token leaves the address bar', async () => {
      for (let n = 1; n <= 8; n++) {
        await page.getByRole('textbox', { name: `Channel ${n} first frequency`, exact: true }).waitFor();
        await page.getByRole('textbox', { name: `Channel ${n} second frequency`, exact: true }).waitFor();
      }
      for (const name of ['Open', 'Save', 'Import CSV', 'Open image', 'Program', 'Stop', 'Quit']) {
        await page.getByRole('button', { name, exact: true }).waitFor();
      }
      await page.getByLabel('Port', { exact: true }).waitFor();
      await page.getByLabel('Pacing', { exact: true }).waitFor();
      assert.equal(new URL(page.url()).hash, '');
      assert.equal(await page.getByLabel('Channel 1 first frequency').inputValue(), '435.125');
    });

    test('a browser that prefers Hungarian gets the page in Hungarian', async () => {
      const context = await browser.newContext({ locale: 'hu-HU' });
      try {
        const hungarian = await context.newPage();
        await hungarian.goto(studio.url);
        await hungarian.getByRole('table', { name: 'Csatornák' }).waitFor();
        await hungarian.getByRole('textbox', { name: '1. csatorna első frekvenciája', exact: true }).waitFor();
        await hungarian.getByRole('textbox', { name: '8. csatorna második frekvenciája', exact: true }).waitFor();
        for (const name of ['Megnyitás', 'Mentés', 'CSV importálása', 'Kép megnyitása', 'Programozás', 'Leállítás', 'Kilépés']) {
          await hungarian.getByRole('button', { name, exact: true }).waitFor();
        }
        await hungarian.getByLabel('Ütemezés', { exact: true }).waitFor();
      } finally {
        await context.close();
      }
    });

    test('a bad frequency is marked and explained; undo takes it back', async () => {
      const first = page.getByLabel('Channel 2 first frequency');
      await first.fill('435.1');
      await assertInvalid(first, /replaced by 435\.000 MHz/);
      const description = await describedText(first);
      assert.match(description, /435\.100/, 'says what to write instead');
      await first.fill('438.650');
      await assertValid(first, /438\.650 MHz \(0xBD4B\)/);
      await first.press('Control+z');
      assert.equal(await first.inputValue(), '435.1');
      await assertInvalid(first, /replaced by 435\.000 MHz/);
      await first.press('Control+y');
      assert.equal(await first.inputValue(), '438.650');
      await assertValid(first, /0xBD4B/);
    });

    test('keyboard only: Tab, Enter and Escape edit the grid', async () => {
      const start = page.getByLabel('Channel 3 first frequency');
      await start.focus();
      await page.keyboard.press('Control+a');
      await page.keyboard.type('436.000');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Control+a');
      await page.keyboard.type('436.500');
      await page.keyboard.press('Tab');
      await page.keyboard.type('relay');
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Enter');
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')),
        'Channel 4 second frequency');
      const before = await page.getByLabel('Channel 4 second frequency').inputValue();
      await page.keyboard.type('9');
      await page.keyboard.press('Escape');
      assert.equal(await page.getByLabel('Channel 4 second frequency').inputValue(), before);
      assert.equal(await page.getByLabel('Channel 3 second frequency').inputValue(), '436.500');
      assert.equal(await page.getByLabel('Channel 3 comment').inputValue(), 'relay');
    });

    test('Save writes a file that chprg1 reads into the expected image', async () => {
      await page.getByLabel('Channel 5 first frequency').fill('');
      await page.getByLabel('Channel 5 second frequency').fill('');
      await page.getByLabel('Channel 5 comment').fill('');
      await page.getByLabel('Channel 6 first frequency').fill('439.000');
      await page.getByLabel('Channel 6 second frequency').fill('431.000');
      await page.getByText(/An empty row stands above row 6/).waitFor();
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await page.getByText(/Saved as QDT4261\.FRQ/).waitFor();
      // The blank row was closed up.
      assert.equal(await page.getByLabel('Channel 5 first frequency').inputValue(), '439.000');
      const saved = fs.readFileSync(path.join(folder, 'QDT4261.FRQ'), 'latin1');
      assert.ok(saved.endsWith('\r\n') && !/[^\r]\n/.test(saved), 'CR LF line ends');
      assert.match(saved, /^436\.000 436\.500 ; relay\r$/m);

      // chprg1 reads it: an emulated radio that is not waiting takes no
      // byte, but the program has written its image by then.
      const run = scratch();
      try {
        fs.copyFileSync(path.join(folder, 'QDT4261.FRQ'), path.join(run, 'QDT4261.FRQ'));
        const off = await startRadio(['--mode', 'off', '--once']);
        const result = spawnSync(path.join(bin, 'chprg1'), ['QDT4261.FRQ', '1'], {
          cwd: run, env: { ...process.env, CHPRG_COM1: off.url }, encoding: 'latin1', timeout: 30000,
        });
        await stopChild(off.child);
        assert.equal(result.status, 0, result.stdout + result.stderr);
        const image = fs.readFileSync(path.join(run, 'YAESU.LOG'));
        assert.equal(image.length, 510);
        const channels = [[435125, 435225], [438650, 435250], [436000, 436500], [430000, 440000], [439000, 431000]];
        channels.forEach(([first, second], k) => {
          const at = SLOTS[k];
          assert.equal(image.readUInt16BE(at), expectedCode(first), `channel ${k + 1} first`);
          assert.equal(image.readUInt16BE(at + 2), expectedCode(second), `channel ${k + 1} second`);
          assert.deepEqual([...image.subarray(at + 4, at + 6)], [0x3f, 0x3f]);
        });
        for (const at of SLOTS.slice(channels.length)) {
          assert.ok(image.subarray(at, at + 6).every((b) => b === 0), `slot at ${at} empty`);
        }
      } finally {
        fs.rmSync(run, { recursive: true, force: true });
      }
    });

    test('Import CSV fills the grid with the checker\'s warnings by row', async () => {
      const list = path.join(folder, 'list.csv');
      fs.writeFileSync(list, 'first,second\n435.5,435.6\n438.0125,431.0\n');
      await page.locator('#csv-file').setInputFiles(list);
      await page.waitForFunction(() => document.getElementById('r0-first').value === '435.500');
      assert.equal(await page.getByLabel('Channel 2 first frequency').inputValue(), '438012.5');
      assert.equal(await page.getByLabel('Channel 3 first frequency').inputValue(), '');
      const code = expectedCode(438012.5).toString(16).toUpperCase();
      await assertValid(page.getByLabel('Channel 2 first frequency'), new RegExp(`0x${code}`));
    });

    test('Open image decodes a YAESU.LOG into the grid', async () => {
      const log = path.join(folder, 'image.log');
      fs.writeFileSync(log, await buildImage([[433200, 433200], [436400, 436400]]));
      await page.locator('#image-file').setInputFiles(log);
      await page.waitForFunction(() => document.getElementById('r0-first').value === '433.200');
      assert.equal(await page.getByLabel('Channel 2 second frequency').inputValue(), '436.400');
      assert.equal(await page.getByLabel('Channel 3 first frequency').inputValue(), '');
    });

    test('Program against the emulator ends with O.K.; the radio got the grid\'s channels', { timeout: 120000 }, async () => {
      await fillGrid(page, [['435.125', '435.225'], ['438.650', '431.050'], ['439.975', '434.375']]);
      await page.getByRole('button', { name: 'Program', exact: true }).click();
      const dialog = page.getByRole('dialog');
      await dialog.waitFor();
      await dialog.getByText('rfc2217://').first().waitFor();
      await dialog.getByRole('button', { name: 'Program now' }).click();
      const status = page.getByRole('status');
      await status.getByText('O.K.', { exact: true }).waitFor({ timeout: 90000 });
      assert.equal(await page.getByRole('progressbar').getAttribute('aria-valuenow'), '510');
      await page.getByRole('button', { name: 'Program another radio' }).waitFor();
      const report = await eventually(() => radio.imageReport().includes('faults:') && radio.imageReport());
      assert.match(report, /image bytes: 510 of 510/);
      assert.match(report, /slot 1: 435\.125 MHz  435\.225 MHz  \(0xBE65 0xBE5D\)/);
      assert.match(report, /slot 2: 438\.650 MHz  431\.050 MHz/);
      assert.match(report, /slot 3: 439\.975 MHz  434\.375 MHz/);
      assert.match(report, /slot 4: empty/);
      const gaps = /gaps between image bytes: 509, min ([0-9.]+) ms, median ([0-9.]+) ms/.exec(report);
      assert.ok(gaps, report);
      const nominal = nominalGapMs(10);
      const [min, median] = [Number(gaps[1]), Number(gaps[2])];
      console.log(`# ${kind}: median gap ${median} ms, min ${min} ms, nominal ${nominal.toFixed(3)} ms`);
      assert.ok(Math.abs(median - nominal) <= nominal / 100, `median ${median} ms`);
      assert.ok(min >= nominal - gapToleranceMs, `min ${min} ms`);
      const kept = fs.readdirSync(path.join(folder, 'sent'));
      assert.equal(kept.length, 1);
      assert.match(kept[0], /^\d{8}-\d{6}-COM1\.LOG$/);
      assert.equal(fs.readFileSync(path.join(folder, 'sent', kept[0])).length, 510);
      assert.equal(await page.locator('#r0-sent').textContent(), 'same');
    });

    test('Program another radio sends the same image once the next radio waits', { timeout: 120000, skip: kind === 'wine' && 'the native run covers the wait' }, async () => {
      const before = radio.output.split(/^session from /m).length;
      await page.getByRole('button', { name: 'Program another radio' }).click();
      const status = page.getByRole('status');
      await status.getByText('O.K.', { exact: true }).waitFor({ timeout: 90000 });
      assert.equal(fs.readdirSync(path.join(folder, 'sent')).length, 2);
      const reports = radio.output.split(/(?=^session from )/m).slice(before - 1);
      assert.ok(reports.some((r) => /image bytes: 510 of 510/.test(r) && /slot 2: 438\.650 MHz  431\.050 MHz/.test(r)));
    });

    test('Stop mid-transfer: the page says the radio holds part of an image', { timeout: 120000 }, async () => {
      await page.getByRole('button', { name: 'Program', exact: true }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Program now' }).click();
      await page.waitForFunction(() => Number(document.getElementById('progress').getAttribute('aria-valuenow')) >= 20,
        null, { timeout: 60000 });
      await page.getByRole('button', { name: 'Stop', exact: true }).click();
      const status = page.getByRole('status');
      await status.getByText(/radio now holds part of an image/).waitFor({ timeout: 30000 });
      const sent = Number(await page.getByRole('progressbar').getAttribute('aria-valuenow'));
      assert.ok(sent > 0 && sent < 510, `stopped at ${sent}`);
    });

    test('a radio that is not waiting: the programs\' message and the hint', { timeout: 60000 }, async () => {
      const off = await startRadio(['--mode', 'off']);
      try {
        await choosePort(page, studio, off.url);
        await page.getByRole('button', { name: 'Program', exact: true }).click();
        await page.getByRole('dialog').getByRole('button', { name: 'Program now' }).click();
        const status = page.getByRole('status');
        await status.getByText(NOT_READY, { exact: true }).waitFor({ timeout: 30000 });
        assert.match(await status.textContent(), /CTS/);
        assert.equal(await page.getByRole('progressbar').getAttribute('aria-valuenow'), '0');
      } finally {
        await choosePort(page, studio, 'COM1');
        await stopChild(off.child);
      }
    });

    test('the security rules, by plain HTTP requests', async () => {
      const own = `127.0.0.1:${studio.port}`;
      const token = { 'X-Chprg-Token': studio.token };
      const cases = [
        ['no token', { headers: { Host: own } }, 403],
        ['a wrong token', { headers: { Host: own, 'X-Chprg-Token': '0'.repeat(64) } }, 403],
        ['the token in the query', { path: `/api/version?token=${studio.token}`, headers: { Host: own } }, 403],
        ['a wrong Host', { headers: { ...token, Host: `attacker.example:${studio.port}` } }, 403],
        ['a foreign Origin', { headers: { ...token, Host: own, Origin: 'http://attacker.example' } }, 403],
        ['a write without JSON', { method: 'POST', path: '/api/check', headers: { ...token, Host: own, 'Content-Type': 'text/plain' }, body: '{}' }, 415],
        ['the token and the right Host', { headers: { ...token, Host: own } }, 200],
        ['localhost', { headers: { ...token, Host: `localhost:${studio.port}` } }, 200],
      ];
      for (const [what, options, status] of cases) {
        const answer = await request(studio.port, options);
        assert.equal(answer.status, status, what);
        assert.equal(answer.headers['access-control-allow-origin'], undefined, what);
      }
      const version = await request(studio.port, { headers: { ...token, Host: own } });
      assert.equal(JSON.parse(version.text).name, 'chprg-studio');
      assert.match(JSON.parse(version.text).version, /^\d+\.\d+\.\d+$/);
      const pageAnswer = await request(studio.port, { path: '/', headers: { Host: own } });
      assert.equal(pageAnswer.status, 200);
      assert.match(pageAnswer.headers['content-security-policy'], /script-src 'self'/);
      assert.doesNotMatch(pageAnswer.headers['content-security-policy'], /unsafe-inline/);
      assert.match(pageAnswer.headers['content-security-policy'], /frame-ancestors 'none'/);
      assert.equal(pageAnswer.headers['x-content-type-options'], 'nosniff');
      assert.doesNotMatch(pageAnswer.text, /<script>(?!<\/script>)/, 'no inline script');
      // Only the loopback address listens.
      if (kind === 'native') {
        const listening = fs.readFileSync('/proc/net/tcp', 'utf8').split('\n')
          .filter((line) => line.includes(`:${studio.port.toString(16).toUpperCase().padStart(4, '0')} `) && / 0A /.test(line));
        assert.equal(listening.length, 1);
        assert.match(listening[0], /^\s*\d+: 0100007F:/);
      }
    });

    test('a second studio cannot take the same port', { timeout: 120000 }, async () => {
      const args = ['--no-browser', '--listen', String(studio.port), 'QDT4261.FRQ'];
      const env = { ...process.env, CHPRG_COM1: path.join(folder, 'no-such-port') };
      const second = kind === 'wine'
        ? spawnSync(process.env.CHPRG_WINE_RUN, [process.env.CHPRG_STUDIO_EXE, ...args], { cwd: folder, env, encoding: 'utf8', timeout: 90000 })
        : spawnSync(path.join(bin, 'chprg-studio'), args, { cwd: folder, env, encoding: 'utf8', timeout: 20000 });
      assert.equal(second.status, 2, second.stdout + second.stderr);
      assert.match(second.stderr, /cannot listen on 127\.0\.0\.1:/);
      assert.equal(second.stdout, '');
    });

    test('a file name that leaves the working folder is refused', async () => {
      const headers = { 'X-Chprg-Token': studio.token, Host: `127.0.0.1:${studio.port}`, 'Content-Type': 'application/json' };
      for (const name of ['../etc/passwd', '/etc/passwd', '..', 'sub/x.FRQ', 'C:\\x.FRQ']) {
        const answer = await request(studio.port, { method: 'POST', path: '/api/open', headers, body: JSON.stringify({ name }) });
        assert.equal(answer.status, 403, name);
      }
    });

    test('Quit ends the studio', async () => {
      page.once('dialog', (d) => d.accept());
      const ended = new Promise((resolve) => studio.child.once('exit', resolve));
      await page.getByRole('button', { name: 'Quit', exact: true }).click();
      await ended;
      assert.equal(studio.child.exitCode, 0);
    });
  });
}

async function describedText(input) {
  const id = await input.getAttribute('aria-describedby');
  return input.page().locator(`[id="${id}"]`).textContent();
}

async function assertInvalid(input, pattern) {
  await input.page().waitForFunction((el) => el.getAttribute('aria-invalid') === 'true', await input.elementHandle());
  const text = await eventually(async () => {
    const said = await describedText(input);
    return pattern.test(said) && said;
  });
  assert.match(text, pattern);
}

async function assertValid(input, pattern) {
  const text = await eventually(async () => {
    const said = await describedText(input);
    return (await input.getAttribute('aria-invalid')) === null && pattern.test(said) && said;
  });
  assert.match(text, pattern);
}

async function eventually(probe, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error('not so within ' + ms + ' ms');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function fillGrid(page, channels) {
  for (let n = 1; n <= 8; n++) {
    const [first, second] = channels[n - 1] || ['', ''];
    await page.getByLabel(`Channel ${n} first frequency`).fill(first);
    await page.getByLabel(`Channel ${n} second frequency`).fill(second);
    await page.getByLabel(`Channel ${n} comment`).fill('');
  }
}

// The port chosen as a person does, from the Port selector; a device the
// listing does not show is chosen through the API as the page does.
async function choosePort(page, studio, port) {
  const select = page.getByLabel('Port', { exact: true });
  const values = await select.evaluate((el) => [...el.options].map((o) => o.value));
  if (values.includes(port)) {
    await select.selectOption(port);
  } else {
    await page.evaluate(async ([value, token]) => {
      await fetch('/api/choose', { method: 'POST', headers: { 'X-Chprg-Token': token, 'Content-Type': 'application/json' },
        body: JSON.stringify({ port: value }) });
    }, [port, studio.token]);
  }
  await eventually(async () => {
    const answer = await request(studio.port, { path: '/api/state', headers: { 'X-Chprg-Token': studio.token, Host: `127.0.0.1:${studio.port}` } });
    return JSON.parse(answer.text).settings.port === port;
  });
}

// An image as chprg1 writes it for `channels`, made by chprg1 itself.
async function buildImage(channels) {
  const run = scratch();
  try {
    fs.writeFileSync(path.join(run, 'QDT4261.FRQ'),
      channels.map(([a, b]) => `${(a / 1000).toFixed(3)} ${(b / 1000).toFixed(3)}\r\n`).join(''));
    const off = await startRadio(['--mode', 'off', '--once']);
    spawnSync(path.join(bin, 'chprg1'), ['QDT4261.FRQ', '1'], {
      cwd: run, env: { ...process.env, CHPRG_COM1: off.url }, timeout: 30000,
    });
    await stopChild(off.child);
    return fs.readFileSync(path.join(run, 'YAESU.LOG'));
  } finally {
    fs.rmSync(run, { recursive: true, force: true });
  }
}
