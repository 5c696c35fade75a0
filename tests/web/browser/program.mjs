// The built program on a virtual port in a folder of its own, with the
// stub gateway, driven through its files as a user's wiring would drive it.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const programPath = process.env.KVELTO_E2E_PROGRAM;
export const stubGatewayPath = process.env.KVELTO_STUB_GATEWAY;

// A port on 127.0.0.1 that nothing listens on now, the kernel's pick, so that
// test runs side by side never reach for the same one.
export async function freeLoopbackPort() {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

// "Kvelto.ini" byte by byte: port "$278", delays, input modes; no phones.
export function iniBytes({ exitDelay = '5 ', siren = '5 ', entry = '0 ', modes }) {
  const bytes = Buffer.alloc(224);
  bytes.writeInt32LE(100, 0);
  bytes.writeInt32LE(80, 4);
  bytes.write('$278', 8, 'latin1');
  bytes.write(exitDelay, 12, 'latin1');
  bytes.write(siren, 14, 'latin1');
  bytes.write(entry, 16, 'latin1');
  modes.forEach((mode, i) => {
    bytes[109 + i] = mode;
  });
  const phone = '(   )   -    ';
  bytes[118] = phone.length;
  bytes.write(phone, 119, 'latin1');
  for (let n = 0; n < 5; n += 1) {
    bytes[132 + 14 * n] = phone.length;
    bytes.write(phone, 133 + 14 * n, 'latin1');
  }
  return bytes;
}

export class Program {
  // gateway: the stub gateway's "host:port".
  constructor({ conf, ini, inputs = 0, gateway }) {
    this.gateway = gateway;
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvelto-web-'));
    fs.writeFileSync(path.join(this.dir, 'Kvelto.ini'), ini);
    fs.writeFileSync(path.join(this.dir, 'Kvelto.conf'), conf, { mode: 0o600 });
    const port = Buffer.alloc(24);
    for (let k = 0; k < 3; k += 1) {
      port[8 * k + 2] = 0x78;
      port[8 * k + 4] = 3; // present, bidirectional
    }
    port[17] = inputs;
    this.portPath = path.join(this.dir, 'port.bin');
    fs.writeFileSync(this.portPath, port);
    this.runs = 0;
    this.child = null;
  }

  // Starts the program (in service mode when asked) and waits for its panel's
  // line; false when the panel could not listen (another listener took the port).
  async start({ service = false, panelLine }) {
    this.runs += 1;
    const args = ['--virtual-port', 'port.bin'];
    if (service) args.push('--service');
    this.child = spawn(programPath, args, {
      cwd: this.dir,
      env: { ...process.env, QT_QPA_PLATFORM: 'offscreen', KVELTO_E2E_GATEWAY: this.gateway },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    const runs = (lines, test) => lines.filter(test).length >= this.runs;
    const cannotListen = (l) => l.startsWith('Веб-панель: не удаётся слушать ');
    await this.waitForLog((lines) => runs(lines, (l) => l === panelLine) || runs(lines, cannotListen), 20000);
    return !runs(this.log(), cannotListen);
  }

  async stop() {
    if (!this.child || this.child.exitCode !== null) return;
    const exited = once(this.child, 'exit');
    this.child.kill('SIGTERM');
    await exited;
    this.child = null;
  }

  // The event log's lines without their stamps.
  log() {
    let bytes;
    try {
      bytes = fs.readFileSync(path.join(this.dir, 'Kvelto.log'));
    } catch {
      return [];
    }
    return new TextDecoder('windows-1251')
      .decode(bytes)
      .split('\r\n')
      .filter((l) => l)
      .map((l) => l.replace(/^\d\d\.\d\d\.\d{4} {2}\d\d:\d\d:\d\d - /, ''));
  }

  async waitForLog(test, timeoutMs) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      if (test(this.log())) return;
      if (Date.now() > until) throw new Error('the log never came to it:\n' + this.log().join('\n'));
      if (this.child && this.child.exitCode !== null) throw new Error('the program ended:\n' + this.log().join('\n'));
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }

  // Another program's write of the input lines, straight into the shared file.
  setInputs(bits) {
    const fd = fs.openSync(this.portPath, 'r+');
    fs.writeSync(fd, Buffer.from([bits]), 0, 1, 17);
    fs.closeSync(fd);
  }

  remove() {
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// The stub gateway on a port of its own: the child, with the "host:port" it listens on.
export async function startStubGateway() {
  const child = spawn(stubGatewayPath, ['--port', '0', '--body', '100.00'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const [line] = await once(child.stdout, 'data');
  return { child, host: `127.0.0.1:${Number(String(line).trim())}` };
}
