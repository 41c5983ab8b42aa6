// The window program's SDK server driven by an outside client (the
// openrgb-sdk package): the simulated keyboard seen as a controller, Direct
// colours streamed to it, a mode of its own chosen, and its lighting given
// back when the client leaves. The keyboard is read with brumkeyctl.
//
//   SDK_TEST_MODEL=101 node program_test.js BIN_DIR
'use strict';

const assert = require('assert');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { spawn, execFileSync } = require('child_process');
const { Client } = require('openrgb-sdk');

const binDir = process.argv[2];
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'brumkey-sdk-'));
for (const sub of ['run', 'data', 'config']) fs.mkdirSync(path.join(home, sub), { mode: 0o700 });
const env = Object.assign({}, process.env, {
  KELVO_PLATFORM: 'headless', HOME: home, XDG_RUNTIME_DIR: path.join(home, 'run'),
  XDG_DATA_HOME: path.join(home, 'data'), XDG_CONFIG_HOME: path.join(home, 'config'), LANG: 'en_US.UTF-8',
});
delete env.DBUS_SESSION_BUS_ADDRESS;
const port = 20000 + (process.pid % 20000);
const program = spawn(path.join(binDir, 'Brumkey'), [process.env.SDK_TEST_MODEL ? '--simulate=' + process.env.SDK_TEST_MODEL : '--simulate=101', '--sdk-server=' + port], { env, stdio: 'inherit' });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
function simState() {
  return execFileSync(path.join(binDir, 'brumkeyctl'), ['sim', 'state'], { env, encoding: 'utf8' });
}
async function until(what, test, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const state = simState();
    if (test(state)) return state;
    if (Date.now() > end) throw new Error('timed out: ' + what + '\n' + state);
    await sleep(100);
  }
}
// A client of version 5 that only waits for DEVICE_LIST_UPDATED (id 100).
function rawClient() {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let data = Buffer.alloc(0);
    let waiting = [];
    let versioned = false;
    socket.on('error', reject);
    socket.on('data', (chunk) => {
      data = Buffer.concat([data, chunk]);
      while (data.length >= 16) {
        const size = data.readUInt32LE(12);
        if (data.length < 16 + size) break;
        const id = data.readUInt32LE(8);
        data = data.slice(16 + size);
        if (id === 40 && !versioned) {
          versioned = true;
          resolve({ socket, notice: () => new Promise((r) => waiting.push(r)) });
        } else if (id === 100) {
          const w = waiting;
          waiting = [];
          w.forEach((r) => r());
        }
      }
    });
    socket.on('connect', () => {
      const header = Buffer.alloc(20);
      header.write('ORGB', 0, 'ascii');
      header.writeUInt32LE(0, 4);
      header.writeUInt32LE(40, 8);  // REQUEST_PROTOCOL_VERSION
      header.writeUInt32LE(4, 12);
      header.writeUInt32LE(5, 16);
      socket.write(header);
    });
  });
}

function withTimeout(promise, ms, what) {
  return Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error('timed out: ' + what)), ms))]);
}
async function connect() {
  for (let i = 0; ; i++) {
    const client = new Client('program test', port, '127.0.0.1');
    try {
      await client.connect(1000);
      return client;
    } catch (e) {
      if (i > 50) throw e;
      await sleep(200);
    }
  }
}

(async () => {
  const client = await connect();
  // The server listens from the start; the keyboard is listed once the
  // first scan has found it.
  for (let i = 0; (await client.getControllerCount()) !== 1; i++) {
    if (i > 100) throw new Error('the keyboard is never listed');
    await sleep(100);
  }
  const kb = await client.getControllerData(0);
  assert.strictEqual(kb.type, 5, 'a keyboard');
  assert.ok(kb.leds.length > 80, 'one LED per lit key: ' + kb.leds.length);
  const direct = kb.modes.findIndex((m) => m.name === 'Direct');
  assert.ok(direct >= 0, 'a Direct mode');
  console.log('ok - the connected keyboard is one controller');

  // Every LED one colour: the stream carries it to each lit position.
  await client.updateLeds(0, kb.leds.map(() => ({ red: 0x11, green: 0x22, blue: 0x33 })));
  // The stream's frame (first family on its cable) or the uploaded colours.
  const colours = (s) => (s.match(/^frame (\S*)/m)[1].match(/.{6}/g) || [])
    .concat([...(s.match(/^custom colours:(.*)$/m) || ['', ''])[1].matchAll(/=([0-9a-f]{6})/g)].map((m) => m[1]));
  const lit = (s) => colours(s).filter((c) => c === '112233').length;
  await until('direct colours streamed', (s) => lit(s) >= kb.leds.length - 4);
  console.log('ok - Direct colours reach the keyboard');

  // One of the keyboard's own modes: sent as a light command.
  const own = kb.modes.findIndex((m, i) => i !== direct);
  assert.match(simState(), /light: mode 0 /, 'no light command before');
  await client.updateMode(0, own);
  await until('the mode was sent', (s) => /light: mode [1-9]/.test(s));
  console.log('ok - a mode of the keyboard is sent');

  // Back to Direct, then the client leaves: the profile's own lighting returns.
  await client.updateLeds(0, kb.leds.map(() => ({ red: 0x44, green: 0x55, blue: 0x66 })));
  await until('direct again', (s) => colours(s).includes('445566'));

  // Unplugged and plugged again: a client hears of each (read raw: the
  // library hands on a notice only while it awaits a reply), and the list
  // follows.
  const model = (process.env.SDK_TEST_MODEL || '101').split(':')[0];
  const ctl = (...args) => execFileSync(path.join(binDir, 'brumkeyctl'), args, { env, encoding: 'utf8' });
  const raw = await rawClient();
  ctl('sim', 'unplug', model);
  await withTimeout(raw.notice(), 5000, 'unplug told');
  assert.strictEqual(await client.getControllerCount(), 0);
  ctl('sim', 'plug', model + ':0');
  await withTimeout(raw.notice(), 5000, 'plug told');
  for (let i = 0; (await client.getControllerCount()) !== 1; i++) {
    if (i > 50) throw new Error('the keyboard plugged again is not listed');
    await sleep(100);
  }
  raw.socket.destroy();
  console.log('ok - unplug and plug are told to the client');
  client.disconnect();
  await sleep(500);
  const frame = () => simState().match(/^frame (\S*)/m)[1];
  const settled = frame();
  await sleep(500);
  assert.strictEqual(frame(), settled, 'no Direct frames once the client left');
  console.log('ok - the lights are given back when the client leaves');
})().then(() => {
  program.kill('SIGTERM');
  console.log('all passed');
}, (e) => {
  console.error(e);
  program.kill('SIGKILL');
  process.exitCode = 1;
}).finally(() => fs.rmSync(home, { recursive: true, force: true }));
