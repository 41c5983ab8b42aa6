// The window program's SDK server driven by an outside client (the
// openrgb-sdk package): the simulated keyboard seen as a controller, Direct
// colours streamed to it, a mode of its own chosen, and its lighting given
// back when the client leaves. The keyboard is read with brumkeyctl.
//
//   node program_test.js BIN_DIR
'use strict';

const assert = require('assert');
const fs = require('fs');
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
const program = spawn(path.join(binDir, 'Brumkey'), ['--simulate=101', '--sdk-server=' + port], { env, stdio: 'inherit' });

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
  assert.strictEqual(await client.getControllerCount(), 1);
  const kb = await client.getControllerData(0);
  assert.strictEqual(kb.type, 5, 'a keyboard');
  assert.ok(kb.leds.length > 80, 'one LED per lit key: ' + kb.leds.length);
  const direct = kb.modes.findIndex((m) => m.name === 'Direct');
  assert.ok(direct >= 0, 'a Direct mode');
  console.log('ok - the connected keyboard is one controller');

  // Every LED one colour: the stream carries it to each lit position.
  await client.updateLeds(0, kb.leds.map(() => ({ red: 0x11, green: 0x22, blue: 0x33 })));
  const lit = (s) => (s.match(/^frame (\S*)/m)[1].match(/.{6}/g) || []).filter((c) => c === '112233').length;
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
  await until('direct again', (s) => (s.match(/^frame (\S*)/m)[1].match(/.{6}/g) || []).includes('445566'));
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
