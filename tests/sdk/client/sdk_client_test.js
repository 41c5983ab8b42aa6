// An outside client (the openrgb-sdk package from the npm registry) against
// the SDK server serving both shipped keyboard families: the controller list
// and data in every protocol version the client can speak, per-key colours
// in LED order, a mode change and a save, the device-list notice, and two
// clients at once.
//
//   node sdk_client_test.js SERVER_EXE DATA_DIR
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const readline = require('readline');
const { spawn } = require('child_process');
const { Client } = require('openrgb-sdk');

const [serverExe, dataDir] = process.argv.slice(2);
const HOST = '127.0.0.1';

// Keys of a shipped layout in light order, read from the file itself.
function layoutKeys(model) {
  const xml = fs.readFileSync(path.join(dataDir, 'layouts', model + '.xml'), 'utf8');
  const unescape = (s) => s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'").replace(/&amp;/g, '&');
  const keys = [];
  for (const m of xml.matchAll(/<key\s[^>]*>/g)) {
    const attr = (name) => (m[0].match(new RegExp('\\s' + name + '="([^"]*)"')) || [])[1];
    keys.push({ code: parseInt(attr('code'), 16), name: unescape(attr('name')), index: +attr('key_index') });
  }
  return keys.sort((a, b) => a.index - b.index);
}

const MODELS = [
  { name: 'Brumkey K201', layout: 'K201', modes: 11 },
  { name: 'Brumkey K100', layout: 'K100', modes: 9 },
];

let passed = 0;
const events = [];
const waiters = [];

function onLine(line) {
  events.push(line);
  for (const w of waiters.slice()) {
    if (w.match(line)) {
      waiters.splice(waiters.indexOf(w), 1);
      w.resolve(line);
    }
  }
}

// The next server line (from now on) that `match` accepts.
function nextLine(match, what) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no server line: ' + what)), 5000);
    waiters.push({ match, resolve: (l) => { clearTimeout(timer); resolve(l); } });
  });
}

async function check(what, fn) {
  await fn();
  passed++;
  console.log('ok - ' + what);
}

function withTimeout(promise, ms, what) {
  return Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error('timed out: ' + what)), ms))]);
}

async function connect(name, port, settings) {
  const client = new Client(name, port, HOST, settings);
  await client.connect(2000);
  return client;
}

function checkDevices(devices, version) {
  assert.strictEqual(devices.length, 2);
  devices.forEach((d, i) => {
    const model = MODELS[i];
    const keys = layoutKeys(model.layout);
    assert.strictEqual(d.name, model.name);
    assert.strictEqual(d.type, 5, 'a keyboard');
    assert.strictEqual(d.vendor, version >= 1 ? 'Brumkey' : undefined);
    assert.strictEqual(d.location, '/dev/hidraw' + i);
    assert.strictEqual(d.leds.length, keys.length);
    assert.deepStrictEqual(d.leds.map((l) => l.name), keys.map((k) => k.name));
    assert.deepStrictEqual(d.leds.map((l) => l.value), keys.map((k) => k.code));
    assert.strictEqual(d.colors.length, keys.length);
    assert.strictEqual(d.zones.length, 1);
    const zone = d.zones[0];
    assert.strictEqual(zone.ledsCount, keys.length);
    assert.strictEqual(zone.matrix.height, 6);
    assert.strictEqual(zone.matrix.width, 21);
    assert.strictEqual(d.leds[zone.matrix.keys[0][0]].name, 'Esc');
    assert.strictEqual(d.modes.length, model.modes + 1);
    assert.strictEqual(d.modes[0].name, 'Direct');
    assert.ok(d.modes[0].flagList.includes('perLedColor'));
    const wave = d.modes.find((m) => m.name === 'Wave');
    assert.ok(wave.flagList.includes('speed') && wave.flagList.includes('directionLR'));
    assert.strictEqual(wave.speedMax, i === 0 ? 5 : 4);
    assert.strictEqual(wave.brightnessMax, version >= 3 ? (i === 0 ? 5 : 4) : undefined);
    assert.strictEqual(wave.flagList.includes('manualSave'), version >= 3);
    assert.strictEqual(d.zones[0].segments === undefined, version < 4);
    if (version >= 5) assert.deepStrictEqual(d.flagList, ['local']);
  });
}

async function sendsColours(client, device) {
  const colours = device.leds.map((_, i) => ({ red: i & 0xff, green: (i * 7) & 0xff, blue: 0x40 + device.deviceId }));
  const line = nextLine((l) => l.startsWith('colours ' + device.deviceId + ' '), 'colours');
  client.updateLeds(device.deviceId, colours);
  const words = (await line).split(' ');
  assert.strictEqual(+words[2], device.leds.length);
  const got = words.slice(3).map((w) => w.split(':'));
  assert.deepStrictEqual(got.map(([code]) => parseInt(code, 16)), device.leds.map((l) => l.value));
  const hex = (c) => [c.red, c.green, c.blue].map((v) => v.toString(16).padStart(2, '0')).join('');
  assert.deepStrictEqual(got.map(([, colour]) => colour), colours.map(hex));
}

async function main() {
  const server = spawn(serverExe, [dataDir], { stdio: ['pipe', 'pipe', 'inherit'] });
  server.on('exit', (code) => { if (code) console.error('server exited with ' + code); });
  readline.createInterface({ input: server.stdout }).on('line', onLine);
  const port = +(await nextLine((l) => l.startsWith('port '), 'port')).split(' ')[1];
  assert.notStrictEqual(port, 6742);

  const a = await connect('brumkey test', port);
  const devices = await a.getAllControllerData();
  await check('the newest client negotiates version 5 and reads both families', () => {
    assert.strictEqual(a.protocolVersion, 5);
    checkDevices(devices, 5);
  });

  await check('direct colours arrive for every LED in LED order', async () => {
    for (const d of devices) await sendsColours(a, d);
  });

  let line = nextLine((l) => l.startsWith('mode 0 '), 'custom mode');
  a.setCustomMode(0);
  const custom = await line;
  await check('the custom mode chooses per-key colours', () => assert.match(custom, /^mode 0 0 /));

  line = nextLine((l) => l.startsWith('mode 0 '), 'wave');
  await a.updateMode(0, { name: 'Wave', speed: 1, direction: 1 });
  const wave = await line;
  await check('a mode change reaches the keyboard in its own values', () => {
    assert.match(wave, /^mode 0 3 speed 1 brightness \d+ direction 2 /);
  });
  const again = await a.getControllerData(0);
  await check('the next read shows the mode chosen', () => {
    assert.strictEqual(again.modes[again.activeMode].name, 'Wave');
    assert.strictEqual(again.modes[again.activeMode].speed, 1);
  });

  line = nextLine((l) => l.startsWith('saved 1 '), 'save');
  await a.saveMode(1, { name: 'Static', brightness: 2 });
  const saved = await line;
  await check('a saved mode is told as saved', () => assert.match(saved, /^saved 1 1 speed \d+ brightness 2 /));

  // The library hands on a header-only packet only while a reply is awaited:
  // the change is made while the custom mode is handled, before the count.
  server.stdin.write('notify-on-mode\n');
  await nextLine((l) => l === 'armed', 'armed');
  const notice = new Promise((resolve) => a.once('deviceListUpdated', resolve));
  a.setCustomMode(1);
  const count = await a.getControllerCount();
  await withTimeout(notice, 3000, 'device list notice');
  await check('clients hear that the device list changed', () => assert.strictEqual(count, 2));

  const two = nextLine((l) => l === 'clients 2', 'two clients');
  const b = await connect('second client', port);
  await two;
  const [fromA, fromB] = await Promise.all([a.getControllerData(0), b.getControllerData(1)]);
  await check('two clients are served at once', () => {
    assert.strictEqual(fromA.name, MODELS[0].name);
    assert.strictEqual(fromB.name, MODELS[1].name);
  });
  await check('two clients send colours at once', () => Promise.all([sendsColours(a, fromA), sendsColours(b, fromB)]));
  b.disconnect();
  await nextLine((l) => l === 'clients 1', 'one client left');

  for (const version of [0, 1, 2, 3, 4]) {
    const old = await connect('version ' + version, port, { forceProtocolVersion: version });
    const list = await old.getAllControllerData();
    await check('a version ' + version + ' client reads both families in its layout', () => {
      assert.strictEqual(old.protocolVersion, version);
      checkDevices(list, version);
    });
    line = nextLine((l) => l.startsWith('mode 1 '), 'old mode');
    await old.updateMode(1, { name: 'Wave', speed: 3 });
    const chosen = await line;
    await check('a version ' + version + ' client changes a mode', () => assert.match(chosen, /^mode 1 3 speed 3 /));
    await check('a version ' + version + ' client sends colours', () => sendsColours(old, list[1]));
    old.disconnect();
    await nextLine((l) => l === 'clients 1', 'client gone');
  }

  a.disconnect();
  await nextLine((l) => l === 'clients 0', 'all gone');
  server.stdin.end();
  const code = await new Promise((resolve) => server.on('exit', resolve));
  await check('the server stops at the end of its input', () => assert.strictEqual(code, 0));
  console.log(passed + ' passed, 0 failed');
}

const deadline = setTimeout(() => { console.error('timed out'); process.exit(1); }, 60000);
main().then(() => { clearTimeout(deadline); process.exit(0); }, (e) => {
  console.error(e && e.stack ? e.stack : e);
  console.log(passed + ' passed, 1 failed');
  process.exit(1);
});
