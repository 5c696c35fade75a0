// The web panel of the built program in Debian's chromium, as a household
// uses it: log in, watch an input open, arm and disarm with a code, a wrong
// code, the program restarted under an open page, a phone's screen, the
// lockout. Figures go to KVELTO_WEB_FIGURES (a JSON file) and the test's
// output; screenshots to KVELTO_WEB_SHOTS.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';

import { Program, freeLoopbackPort, iniBytes, startStubGateway } from './program.mjs';

const shots = process.env.KVELTO_WEB_SHOTS || '.';
const Code = '2468';

// Input 1 a door ("Вход"), 2 unused, 3 a fire loop ("Всегда"), 4-8 doors.
// Exit delay 5 s, so arming shows its countdown; no entry delay.
const modes = [1, 6, 2, 1, 1, 1, 1, 1];
// Armed home leaves inputs 5 and 6 out; the panic button is shown.
const confFor = (webPort) => `[web]\nlisten = 127.0.0.1:${webPort}\nallow_trigger = true\n`
  + `[users]\nАнна = ${Code}\nБорис = ключ-1357\n[arm_home]\nbypass = 5, 6\n`;

// The panel's page and the line the program logs once it listens.
let origin;
let panelLine;
let gateway;
let program;
let browser;
let page;

async function openPanel(context) {
  const p = await context.newPage();
  await p.goto(origin + '/');
  return p;
}

async function logIn(p, code) {
  await p.fill('#login-code', code);
  await p.click('#login-form button[type=submit]');
}

const stateWords = (p) => p.textContent('#state-words');

// The program with its panel on a free port; on another one when a listener
// took that one before the program could.
async function startWithPanel() {
  for (let attempt = 1; ; attempt += 1) {
    const webPort = await freeLoopbackPort();
    origin = `http://127.0.0.1:${webPort}`;
    panelLine = `Веб-панель: ${origin}`;
    program = new Program({ conf: confFor(webPort), ini: iniBytes({ modes }), inputs: 0, gateway: gateway.host });
    if (await program.start({ panelLine })) return;
    await program.stop();
    program.remove();
    program = null;
    if (attempt === 3) throw new Error('the panel could not listen on three free ports');
  }
}

before(async () => {
  gateway = await startStubGateway();
  await startWithPanel();
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  page = await openPanel(await browser.newContext());
});

after(async () => {
  if (browser) await browser.close();
  if (program) {
    await program.stop();
    program.remove();
  }
  if (gateway) gateway.child.kill();
});

test('a wrong code is refused and the right one shows the state in the window\'s words and colour', async () => {
  await page.waitForSelector('#login-form', { state: 'visible' });
  await logIn(page, '1111');
  await page.waitForFunction(() => document.getElementById('login-message').textContent === 'Неверный код');
  await logIn(page, Code);
  await page.waitForSelector('#panel', { state: 'visible' });
  await page.waitForFunction(() => document.getElementById('state-words').textContent === 'Без охраны');
  assert.equal(await page.textContent('#user'), 'Анна');
  assert.equal(await page.$eval('#state', (e) => getComputedStyle(e).backgroundColor), 'rgb(0, 255, 0)');
  const inputs = await page.$$eval('#inputs li', (items) => items.map((i) => i.textContent));
  assert.equal(inputs.length, 7, 'the unused input is not shown');
  assert.equal(inputs[0], 'Вход 1Вход · закрыт');
  assert.equal(inputs[1], 'Вход 3Всегда · закрыт');
  const log = await page.$$eval('#log li', (items) => items.map((i) => i.textContent));
  assert.ok(log[0].endsWith('Вход в веб-панель: Анна (адрес 127.0.0.1)'), log[0]);
  assert.ok(!log.some((line) => line.includes(Code)));
});

test('an input opened in the port file shows on the page within moments (20 trials)', async () => {
  // The page notes when the first input's words change, by its own clock.
  await page.evaluate(() => {
    window.changes = [];
    new MutationObserver(() => {
      const first = document.querySelector('#inputs li .what');
      if (first) window.changes.push({ at: performance.timeOrigin + performance.now(), text: first.textContent });
    }).observe(document.getElementById('inputs'), { childList: true, subtree: true, characterData: true });
  });
  const latencies = [];
  for (let trial = 0; trial < 24; trial += 1) {
    const open = trial % 2 === 0;
    const expected = open ? 'Вход · открыт' : 'Вход · закрыт';
    const before = await page.evaluate(() => window.changes.length);
    const written = performance.timeOrigin + performance.now();
    program.setInputs(open ? 0x01 : 0x00);
    const seen = await page.waitForFunction(
      ([from, text]) => window.changes.slice(from).find((c) => c.text === text)?.at,
      [before, expected],
      { timeout: 5000 },
    );
    latencies.push((await seen.jsonValue()) - written);
  }
  latencies.sort((a, b) => a - b);
  const median = latencies[Math.floor(latencies.length / 2)];
  const worst = latencies[latencies.length - 1];
  const figures = { trials: latencies.length, medianMs: Math.round(median), worstMs: Math.round(worst) };
  console.log(`port to page: ${JSON.stringify(figures)}`);
  if (process.env.KVELTO_WEB_FIGURES) fs.writeFileSync(process.env.KVELTO_WEB_FIGURES, JSON.stringify(figures) + '\n');
  assert.equal(latencies.length, 24);
});

test('arming with a code shows arming and its countdown; disarming brings it back', async () => {
  await page.fill('#command-code', Code);
  await page.click('#arm');
  await page.waitForFunction(() => document.getElementById('state-words').textContent === 'На охрану');
  await page.waitForFunction(() => /^[1-5] с$/.test(document.getElementById('countdown').textContent));
  assert.equal(await page.textContent('#state-note'), 'Постановка на охрану…');
  assert.equal(await page.$eval('#state', (e) => getComputedStyle(e).backgroundColor), 'rgb(0, 255, 255)');
  assert.equal(await page.isDisabled('#arm'), true);
  await page.screenshot({ path: path.join(shots, 'arming-desktop.png'), fullPage: true });

  await page.fill('#command-code', 'ключ-1357');
  await page.click('#disarm');
  await page.waitForFunction(() => document.getElementById('state-words').textContent === 'Без охраны');
  await program.waitForLog((lines) => lines.includes('Команда снятия с охраны — веб-панель: Борис'), 5000);
  const lines = program.log();
  const armed = lines.indexOf('Команда постановки на охрану — веб-панель: Анна');
  assert.ok(armed >= 0 && lines[armed + 1] === 'Ставим под охрану', lines.slice(armed).join('\n'));
  assert.ok(lines.includes('Снятие с охраны'));
});

test('armed home from the page leaves the bypass out and says so', async () => {
  assert.equal(await page.isHidden('#arm-home'), false);
  await page.fill('#command-code', Code);
  await page.click('#arm-home');
  await page.waitForFunction(() => document.getElementById('state-words').textContent === 'Охрана', null, { timeout: 15000 });
  assert.equal(await page.textContent('#state-note'), 'Режим «дома»: входы 5, 6 не охраняются');
  assert.equal(await page.$eval('#state', (e) => getComputedStyle(e).backgroundColor), 'rgb(255, 0, 0)');
  assert.equal(await page.isDisabled('#arm-home'), true);
  // Someone walks about inside: input 5 shows open, and the guard stays.
  program.setInputs(0x10);
  await page.waitForFunction(() => [...document.querySelectorAll('#inputs li')].some((i) => i.textContent === 'Вход 5Вход · открыт'));
  await page.screenshot({ path: path.join(shots, 'armed-home-desktop.png'), fullPage: true });
  await page.fill('#command-code', Code);
  await page.click('#disarm');
  await page.waitForFunction(() => document.getElementById('state-words').textContent === 'Без охраны');
  program.setInputs(0x00);
  const lines = program.log();
  const asked = lines.indexOf('Команда постановки на охрану (дома) — веб-панель: Анна');
  assert.ok(asked >= 0 && lines[asked + 1] === 'Ставим под охрану', lines.slice(asked).join('\n'));
  const armed = lines.indexOf('Охрана включена', asked);
  assert.equal(lines[armed + 1], 'Режим охраны: дома, входы 5, 6 не охраняются');
  assert.ok(!lines.slice(asked).includes('Нарушение шлейфов'));
});

test('the panic button raises the alarm of an "Всегда" loop, named as the page\'s', async () => {
  await page.fill('#command-code', Code);
  await page.click('#trigger');
  await page.waitForFunction(() => document.getElementById('state-words').textContent === 'Тревога');
  assert.equal(await page.$eval('#state', (e) => getComputedStyle(e).backgroundColor), 'rgb(255, 0, 255)');
  await program.waitForLog((lines) => lines.includes('Текст СМС: Извне (веб-панель, Анна) '), 5000);
  const lines = program.log();
  const asked = lines.indexOf('Команда тревоги — веб-панель: Анна');
  assert.deepEqual(lines.slice(asked + 1, asked + 3), ['Тревога извне: веб-панель, Анна', 'Тревога']);
  await page.fill('#command-code', Code);
  await page.click('#disarm');
  await page.waitForFunction(() => document.getElementById('state-words').textContent === 'Без охраны');
});

test('a wrong code for a command is refused and changes nothing', async () => {
  await page.fill('#command-code', '9999');
  await page.click('#arm');
  await page.waitForFunction(() => document.getElementById('command-message').textContent === 'Неверный код');
  assert.equal(await stateWords(page), 'Без охраны');
});

test('the open page says it lost the program and comes back by itself after a restart, in service mode too', async () => {
  await program.stop();
  await page.waitForSelector('#link', { state: 'visible' });
  assert.equal(await page.textContent('#link'), 'Нет связи с Kvelto. Переподключение…');
  assert.ok(await program.start({ service: true, panelLine }), 'the panel listens on its port again');
  await page.waitForSelector('#link', { state: 'hidden', timeout: 15000 });
  await page.waitForSelector('#panel', { state: 'visible' });
  program.setInputs(0x01);
  await page.waitForFunction(() => document.querySelector('#inputs li .what').textContent === 'Вход · открыт');
  program.setInputs(0x00);
});

test('on a phone the page fits 360 pixels without scrolling sideways', async () => {
  const phone = await browser.newContext({ viewport: { width: 360, height: 640 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  const p = await openPanel(phone);
  await logIn(p, Code);
  await p.waitForFunction(() => document.getElementById('state-words').textContent === 'Без охраны');
  const width = await p.evaluate(() => ({ scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth }));
  assert.ok(width.scroll <= width.client, JSON.stringify(width));
  await p.screenshot({ path: path.join(shots, 'web-panel-phone.png') });
  await phone.close();
});

test('five wrong codes lock logins and commands for a minute, even the right code', async () => {
  for (let i = 0; i < 5; i += 1) {
    await page.fill('#command-code', '0000');
    await page.click('#arm');
    await page.waitForFunction(() => document.getElementById('command-message').textContent !== 'Постановка на охрану…');
  }
  await page.fill('#command-code', Code);
  await page.click('#arm');
  await page.waitForFunction(() => document.getElementById('command-message').textContent.startsWith('После пяти неверных кодов подряд'));
  assert.equal(await stateWords(page), 'Без охраны');
  const lines = program.log();
  assert.equal(lines.filter((l) => l.startsWith('Пять неверных кодов подряд')).length, 1);
});
