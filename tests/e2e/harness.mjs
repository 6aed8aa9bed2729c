// Starts the real application under Xvfb and talks to its page through the web view's
// remote inspector (a WebSocket speaking the inspector protocol). Nothing is added to
// the product: the inspector is switched on by WebKit's own environment setting.
import { spawn, execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, "../..");
const require = createRequire(path.join(root, "page/package.json"));
const WebSocket = require("ws");

export const buildDir = process.env.QUILLAN_BUILD_DIR ?? path.join(root, "build");
export const outDir = path.join(buildDir, "e2e");

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A page whose main thread is stuck never answers; no test waits for it longer than this.
const PAGE_REPLY_LIMIT_MS = 60000;

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

/** Starts a private X server with a screen of `screen` pixels; resolves with { display, stop }. */
export async function startXvfb({ screen = "1440x900" } = {}) {
  const [readFd, writeFd] = [null, null];
  void readFd, writeFd;
  const child = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", `${screen}x24`, "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (d) => {
      text += d.toString();
      const m = text.match(/(\d+)\s*\n/);
      if (m) resolve(`:${m[1]}`);
    });
    child.on("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
    setTimeout(() => reject(new Error("Xvfb did not start")), 10000);
  });
  return {
    display,
    stop: () => {
      try {
        process.kill(child.pid, "SIGTERM");
      } catch {}
    },
  };
}

/**
 * Starts a private session bus (a `dbus-daemon --session` listening in `dir`); resolves with
 * { address, stop }. Give the address to the application as DBUS_SESSION_BUS_ADDRESS.
 */
export async function startSessionBus(dir) {
  const child = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1", `--address=unix:path=${path.join(dir, "session-bus")}`], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (d) => {
      text += d.toString();
      if (text.includes("\n")) resolve(text.trim());
    });
    child.on("exit", (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
    setTimeout(() => reject(new Error("dbus-daemon did not start")), 10000);
  });
  return {
    address,
    stop: () => {
      try {
        process.kill(child.pid, "SIGTERM");
      } catch {}
    },
  };
}

// The programs started by launch() that are still running (process id → what it printed), for
// what is shown when a page stops answering: the application's last output and the stacks of
// the application and its web processes.
const runningApps = new Map();

function stacksOfRunningApps() {
  const pids = [];
  const printed = [...runningApps.values()].map((output) => `--- the application printed:\n${output().split("\n").slice(-40).join("\n")}`);
  for (const pid of runningApps.keys()) {
    pids.push(pid);
    try {
      pids.push(...execFileSync("pgrep", ["-P", String(pid)]).toString().split("\n").filter(Boolean).map(Number));
    } catch {}
  }
  return pids
    .map((pid) => {
      try {
        const stacks = execFileSync("gdb", ["-p", String(pid), "-batch", "-ex", "thread apply all bt 30"], {
          timeout: 60000,
          stdio: ["ignore", "pipe", "ignore"],
        });
        return `--- stacks of process ${pid}\n${stacks.toString()}`;
      } catch (e) {
        return `--- no stacks of process ${pid}: ${e.message}`;
      }
    })
    .concat(printed)
    .join("\n");
}

/** The application's identifier: its data and log directories are named after it. */
export const APP_ID = "com.lumora.tempodeck.online";

/** The application's data directory in a private home (`makeHome`). */
export const appDataDir = (home) => path.join(home, "data", APP_ID);

/** A private home for one run: data, state and cache directories. */
export function makeHome(name) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), `quillan-${name}-`));
  for (const d of ["data", "state", "cache", "config"]) fs.mkdirSync(path.join(home, d), { recursive: true });
  return home;
}

/**
 * Benchmarks: with QUILLAN_BENCH_CACHE=<dir>, the application's cache directory is that
 * directory, kept from run to run as on a player's computer: the graphics driver keeps the
 * drawing programs that it compiled there. Without it every run starts with an empty cache,
 * as the very first start on a computer does.
 */
export function keptCacheEnv() {
  const dir = process.env.QUILLAN_BENCH_CACHE;
  if (!dir) return {};
  fs.mkdirSync(dir, { recursive: true });
  return { XDG_CACHE_HOME: path.resolve(dir) };
}

export function appEnv(home, display, inspectorPort, extra = {}) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_STATE_HOME: path.join(home, "state"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    DISPLAY: display,
    WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspectorPort}`,
    NO_AT_BRIDGE: "1",
    GTK_A11Y: "none",
    ...extra,
  };
}

/**
 * Gives the program's window the keyboard focus once it is shown, as a window manager does
 * with a window that opens. Xvfb runs no window manager: the focus follows the pointer until
 * some program sets it, and the first `xdotool windowfocus` of a test then moves it from the
 * pointer to the window, which the window sees as losing the focus and getting it back. A run
 * that pauses itself when its window loses the focus paused whenever that came after its
 * count-in. With the focus on the window from the start, a later `windowfocus` changes nothing.
 */
function focusOpenedWindow(display, pid) {
  const env = { ...process.env, DISPLAY: display };
  const window = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--pid", String(pid)], { env, timeout: 30000 })
    .toString()
    .trim()
    .split("\n")[0];
  execFileSync("xdotool", ["windowfocus", "--sync", window], { env, timeout: 30000 });
}

/** Starts a program with an inspector port; resolves once a page target is reachable. */
export async function launch({ exe, args = [], home, display, env = {}, urlPrefix = "wexel://localhost" }) {
  const port = await freePort();
  const started = Date.now();
  const child = spawn(exe, args, { env: appEnv(home, display, port, env), stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (d) => (output += d.toString()));
  child.stderr.on("data", (d) => (output += d.toString()));
  let exited = null;
  runningApps.set(child.pid, () => output);
  child.on("exit", (code, signal) => {
    exited = { code, signal };
    runningApps.delete(child.pid);
  });
  const deadline = Date.now() + 30000;
  let socketPath = null;
  while (!socketPath) {
    if (exited) throw new Error(`application exited early (${JSON.stringify(exited)}): ${output}`);
    if (Date.now() > deadline) throw new Error(`no inspector target: ${output}`);
    try {
      const html = await (await fetch(`http://127.0.0.1:${port}/`)).text();
      const rows = html.split("<tr>").filter((r) => r.includes(urlPrefix));
      const m = rows.length ? rows[0].match(/'\/socket\/(\d+)\/(\d+)\/WebPage'/) : null;
      if (m) socketPath = `/socket/${m[1]}/${m[2]}/WebPage`;
    } catch {}
    if (!socketPath) await sleep(50);
  }
  const page = await Page.connect(`ws://127.0.0.1:${port}${socketPath}`);
  focusOpenedWindow(display, child.pid);
  return {
    child,
    page,
    started,
    output: () => output,
    exited: () => exited,
    stop: async () => {
      page.close();
      if (!exited) {
        child.kill("SIGTERM");
        for (let i = 0; i < 50 && !exited; i++) await sleep(50);
        if (!exited) child.kill("SIGKILL");
      }
    },
  };
}

/** One inspected page: evaluate expressions, awaiting promises. */
export class Page {
  static connect(url) {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(url);
      const page = new Page(ws);
      ws.on("message", (m) => page.#onMessage(JSON.parse(m.toString())));
      ws.on("error", reject);
      ws.on("close", () => {
        for (const answer of page.pending.values()) answer({ error: { message: "the inspector connection closed" } });
        page.pending.clear();
      });
      ws.on("open", () => {
        const wait = () => (page.target ? resolve(page) : setTimeout(wait, 10));
        wait();
      });
    });
  }

  constructor(ws) {
    this.ws = ws;
    this.target = null;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Map();
  }

  /** Calls `handler` with the parameters of every inspector event `method` of the page. */
  on(method, handler) {
    this.listeners.set(method, [...(this.listeners.get(method) ?? []), handler]);
  }

  #onMessage(msg) {
    if (msg.method === "Target.targetCreated") {
      this.target = msg.params.targetInfo.targetId;
    } else if (msg.method === "Target.dispatchMessageFromTarget") {
      const inner = JSON.parse(msg.params.message);
      if (inner.method) for (const handler of this.listeners.get(inner.method) ?? []) handler(inner.params);
      const p = this.pending.get(inner.id);
      if (p) {
        this.pending.delete(inner.id);
        p(inner);
      }
    }
  }

  /** Sends one inspector command; a page that does not answer within the limit is an error. */
  send(method, params = {}, timeoutMs = PAGE_REPLY_LIMIT_MS) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`the page did not answer ${method} within ${timeoutMs / 1000} s\n${stacksOfRunningApps()}`));
      }, timeoutMs);
      this.pending.set(id, (reply) => {
        clearTimeout(timer);
        resolve(reply);
      });
      this.ws.send(
        JSON.stringify({
          id: 100000 + id,
          method: "Target.sendMessageToTarget",
          params: { targetId: this.target, message: JSON.stringify({ id, method, params }) },
        }),
      );
    });
  }

  /** Evaluates an expression (awaiting a promise) and returns its JSON value. */
  async eval(expression) {
    const wrapped = `(async () => JSON.stringify(await (${expression})))()`;
    const first = await this.send("Runtime.evaluate", { expression: wrapped, returnByValue: false });
    if (first.error) throw new Error(JSON.stringify(first.error));
    if (first.result.wasThrown) throw new Error(`page threw: ${JSON.stringify(first.result.result)}`);
    const reply = await this.send("Runtime.awaitPromise", {
      promiseObjectId: first.result.result.objectId,
      returnByValue: true,
    });
    if (reply.error) throw new Error(JSON.stringify(reply.error));
    const r = reply.result;
    if (r.wasThrown) throw new Error(`page threw: ${JSON.stringify(r.result)}`);
    const value = r.result.value;
    return value === undefined ? undefined : JSON.parse(value);
  }

  /** Polls an expression until it is truthy. */
  async waitFor(expression, timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      try {
        const v = await this.eval(expression);
        if (v) return v;
      } catch {}
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
      await sleep(25);
    }
  }

  close() {
    try {
      this.ws.close();
    } catch {}
  }
}

/** Saves a picture of the whole X screen. */
export function screenshot(display, name) {
  fs.mkdirSync(outDir, { recursive: true });
  const file = path.join(outDir, `${name}.png`);
  execFileSync("import", ["-display", display, "-window", "root", file], { timeout: 30000 });
  return file;
}

/**
 * Page helpers installed as `window.__t`: press a button by its text or accessible name, type
 * into a labelled field as typing would, look for a text. `selector` is what counts as a
 * button, `visibleOnly` skips hidden ones, and `extra` adds members (source text).
 */
export function pageHelpers({ selector = "button", visibleOnly = false, extra = "" } = {}) {
  const filter = visibleOnly ? ".filter((b) => b.getClientRects().length)" : "";
  return `(window.__t = {
  button(label) {
    const all = [...document.querySelectorAll(${JSON.stringify(selector)})]${filter};
    return all.find((b) => b.textContent.trim() === label || b.getAttribute("aria-label") === label)
      ?? all.find((b) => b.textContent.includes(label));
  },
  press(label) {
    const b = this.button(label);
    if (!b) throw new Error("no button " + label);
    b.click();
    return true;
  },
  type(label, value) {
    const field = [...document.querySelectorAll("label")].find((l) => l.textContent.trim().startsWith(label))?.querySelector("input")
      ?? document.querySelector('input[aria-label="' + label + '"]');
    if (!field) throw new Error("no field " + label);
    // As a person types: into the focused field, which is left afterwards (a number field
    // takes what was typed when it is left).
    field.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
    field.blur();
    return true;
  },
  has(text) { return document.body.textContent.includes(text); },
  ${extra}
}, true)`;
}

/**
 * A new user's first steps, on a page with the `pageHelpers()` helpers: agrees, registers a
 * staff account and adds a first subject (female), then waits for the home screen.
 */
export async function signUpFirstSubject(page, { phone = "13800138000", subject = "小明" } = {}) {
  await page.waitFor(`__t.has("同意并开始")`);
  await page.eval(`(document.querySelector(".gate input[type=checkbox]").click(), __t.press("同意并开始"))`);
  await page.waitFor(`__t.has("注册")`);
  await page.eval(`__t.press("注册")`);
  await page.waitFor(`__t.has("注册并登录")`);
  await page.eval(
    `__t.type("姓名或昵称", "王老师") && __t.type("手机号码", ${JSON.stringify(phone)}) && __t.type("登录密码", "secret123") && __t.type("确认密码", "secret123")`,
  );
  await page.eval(`__t.press("注册并登录")`);
  await page.waitFor(`__t.has("保存并开始训练")`, 30_000);
  await page.eval(`__t.type("姓名", ${JSON.stringify(subject)})`);
  await page.eval(`[...document.querySelectorAll("input[type=radio]")].find((r) => r.closest("label")?.textContent.includes("女")).click(), true`);
  await page.eval(`__t.press("保存并开始训练")`);
  await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`);
}
