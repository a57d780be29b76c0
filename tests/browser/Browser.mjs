// A headless Chromium driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe): no network port, no package beyond Node itself.
// The system's browser is used; nothing is downloaded.
//
//   const b = await Browser.start();
//   const page = await b.open('file:///tmp/report.html');
//   const title = await page.eval('document.title');
//   await b.close();
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

export class Browser {
  static async start({ width = 1280, height = 900 } = {}) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kwfs-browser-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-extensions', '--disable-default-apps', '--mute-audio', '--hide-scrollbars',
      `--user-data-dir=${profile}`, `--window-size=${width},${height}`, '--remote-debugging-pipe'];
    // The sandbox cannot start as root; everyone else keeps it.
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    args.push('about:blank');
    const proc = spawn(CHROMIUM, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    const b = new Browser(proc, profile, width, height);
    await b.send('Target.getTargets');
    return b;
  }

  constructor(proc, profile, width, height) {
    this.proc = proc;
    this.profile = profile;
    this.width = width;
    this.height = height;
    this.nextId = 1;
    this.waiting = new Map();
    this.listeners = [];
    this.stderr = '';
    let buffered = '';
    proc.stderr.on('data', (d) => { this.stderr += d; });
    proc.stdio[4].on('data', (chunk) => {
      buffered += chunk.toString('utf8');
      let end;
      while ((end = buffered.indexOf('\0')) >= 0) {
        const msg = JSON.parse(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
        this.dispatch(msg);
      }
    });
    this.exited = new Promise((resolve) => proc.on('exit', resolve));
    this.exited.then(() => {
      for (const w of this.waiting.values()) w.reject(new Error('the browser exited: ' + this.stderr.slice(-2000)));
      this.waiting.clear();
    });
  }

  dispatch(msg) {
    if (msg.id !== undefined) {
      const w = this.waiting.get(msg.id);
      if (!w) return;
      this.waiting.delete(msg.id);
      if (msg.error) w.reject(new Error(`${w.method}: ${msg.error.message}`));
      else w.resolve(msg.result);
      return;
    }
    for (const l of this.listeners) l(msg);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject, method });
      this.proc.stdio[3].write(JSON.stringify(msg) + '\0');
    });
  }

  // A new tab showing `url`, once its load event has fired.
  async open(url) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, sessionId);
    await page.send('Page.enable');
    await page.send('Runtime.enable');
    await page.send('Log.enable');
    await page.send('Network.enable');
    await page.send('Emulation.setDeviceMetricsOverride',
      { width: this.width, height: this.height, deviceScaleFactor: 1, mobile: false });
    const loaded = page.next('Page.loadEventFired');
    await page.send('Page.navigate', { url });
    await loaded;
    return page;
  }

  async close() {
    try {
      await Promise.race([this.send('Browser.close'), this.exited]);
    } catch {
      // Already gone.
    }
    await Promise.race([this.exited, new Promise((r) => setTimeout(r, 3000))]);
    if (this.proc.exitCode === null) this.proc.kill('SIGKILL');
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

export class Page {
  constructor(browser, sessionId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.errors = [];    // console errors, uncaught exceptions, failed loads
    this.requests = [];  // every URL the page asked for, itself included
    browser.listeners.push((msg) => {
      if (msg.sessionId !== sessionId) return;
      const p = msg.params || {};
      if (msg.method === 'Network.requestWillBeSent') this.requests.push(p.request.url);
      else if (msg.method === 'Runtime.exceptionThrown')
        this.errors.push('exception: ' + (p.exceptionDetails.exception?.description || p.exceptionDetails.text));
      else if (msg.method === 'Runtime.consoleAPICalled' && (p.type === 'error' || p.type === 'warning'))
        this.errors.push(`console.${p.type}: ` + p.args.map((a) => a.value ?? a.description).join(' '));
      else if (msg.method === 'Log.entryAdded' && (p.entry.level === 'error' || p.entry.level === 'warning'))
        this.errors.push(`log ${p.entry.level}: ${p.entry.text} ${p.entry.url || ''}`);
    });
  }

  send(method, params = {}) { return this.browser.send(method, params, this.sessionId); }

  // The next event `method` of this page.
  next(method) {
    return new Promise((resolve) => {
      const l = (msg) => {
        if (msg.sessionId !== this.sessionId || msg.method !== method) return;
        this.browser.listeners.splice(this.browser.listeners.indexOf(l), 1);
        resolve(msg.params);
      };
      this.browser.listeners.push(l);
    });
  }

  // The value of a script expression (awaited when it is a promise).
  async eval(expression) {
    const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.exception?.description || r.exceptionDetails.text}`);
    return r.result.value;
  }

  // Lets the page draw what the last input asked for.
  frame() { return this.eval('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))'); }

  async mouse(type, x, y, extra = {}) {
    await this.send('Input.dispatchMouseEvent', { type, x, y, button: 'none', ...extra });
  }

  async hover(x, y) {
    await this.mouse('mouseMoved', x, y);
    await this.frame();
  }

  async click(x, y) {
    await this.mouse('mouseMoved', x, y);
    await this.mouse('mousePressed', x, y, { button: 'left', buttons: 1, clickCount: 1 });
    await this.mouse('mouseReleased', x, y, { button: 'left', buttons: 0, clickCount: 1 });
    await this.frame();
  }

  async wheel(x, y, deltaY) {
    await this.mouse('mouseWheel', x, y, { deltaX: 0, deltaY });
    await this.frame();
  }

  // A key as typed: `key` is its value ("+", "ArrowLeft").
  async key(key) {
    const text = key.length === 1 ? key : undefined;
    await this.send('Input.dispatchKeyEvent', { type: 'keyDown', key, text });
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', key });
    await this.frame();
  }

  // The whole page, or the part `clip` ({x, y, width, height}) of it.
  async screenshot(file, clip = undefined) {
    const params = { format: 'png', captureBeyondViewport: true };
    if (clip) params.clip = { ...clip, scale: 1 };
    const { data } = await this.send('Page.captureScreenshot', params);
    fs.writeFileSync(file + '.tmp', Buffer.from(data, 'base64'));
    fs.renameSync(file + '.tmp', file);
  }
}
