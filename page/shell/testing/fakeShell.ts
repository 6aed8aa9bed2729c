// An in-memory stand-in for the desktop shell's page bridge, for tests that run
// without the native side. It speaks the command protocol of the real bridge
// (store, dialog, fs, webview plug-ins and the program's own commands), passes
// every argument and reply through JSON like the real wire, records each call,
// and can be told to fail chosen calls.
import type { InvokeArgs, InvokeOptions, WexelEvent, WexelInternals } from "../../wexel/core";

export interface FakeCall {
  cmd: string;
  args: unknown;
  headers?: Record<string, string>;
}

type Handler = (args: Record<string, unknown>, raw: Uint8Array | null, headers: Record<string, string>) => unknown;
type FailRule = (cmd: string, args: Record<string, unknown>) => string | undefined;

interface StoreResource {
  path: string;
  entries: Map<string, unknown>;
  defaults: Record<string, unknown>;
  autoSave: boolean;
}

const clone = <T>(value: T): T => (value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T));

export class FakeShell implements WexelInternals {
  readonly calls: FakeCall[] = [];
  /** Store files as saved on "disk": path → key → value. */
  readonly files = new Map<string, Map<string, unknown>>();
  /** Store files that exist but cannot be read (load fails). */
  readonly unreadableFiles = new Set<string>();
  /** Files written through the fs plug-in: path → bytes. */
  readonly writtenFiles = new Map<string, Uint8Array>();
  readonly handlers = new Map<string, Handler>();
  readonly listeners = new Map<number, { event: string; handler: (event: WexelEvent<unknown>) => void }>();
  private readonly callbacks = new Map<number, (message: unknown) => void>();
  private readonly resources = new Map<number, StoreResource>();
  private failRules: FailRule[] = [];
  private nextId = 1;

  constructor() {
    this.installStorePlugin();
    this.handlers.set("plugin:webview|set_webview_zoom", () => null);
    this.handlers.set("plugin:fs|write_file", (_args, raw, headers) => {
      this.writtenFiles.set(decodeURIComponent(headers.path ?? ""), raw ?? new Uint8Array());
      return null;
    });
    this.handlers.set("plugin:fs|write_text_file", (_args, raw, headers) => {
      this.writtenFiles.set(decodeURIComponent(headers.path ?? ""), raw ?? new Uint8Array());
      return null;
    });
  }

  /** Makes every call for which `rule` returns a text fail with that text. Returns an undo. */
  failWhen(rule: FailRule): () => void {
    this.failRules.push(rule);
    return () => {
      this.failRules = this.failRules.filter((r) => r !== rule);
    };
  }

  /** Fails `cmd` (optionally only for one store key) with `text`. Returns an undo. */
  fail(cmd: string, text = "injected failure", key?: string): () => void {
    return this.failWhen((c, args) => (c === cmd && (key === undefined || args.key === key) ? text : undefined));
  }

  /** The saved value of `key` in the store file at `path`. */
  fileValue(path: string, key: string): unknown {
    return clone(this.files.get(path)?.get(key));
  }

  /** Puts a value into the saved store file at `path` (as if written by an earlier run). */
  seedFile(path: string, key: string, value: unknown): void {
    const file = this.files.get(path) ?? new Map<string, unknown>();
    file.set(key, clone(value));
    this.files.set(path, file);
  }

  /** Answers `cmd` with the handler's value; a thrown value becomes the call's rejection. */
  handle(cmd: string, handler: (args: Record<string, unknown>) => unknown): this {
    this.handlers.set(cmd, (args) => handler(args));
    return this;
  }

  callsOf(cmd: string): FakeCall[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  commandCount(cmd: string): number {
    return this.callsOf(cmd).length;
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((entry) => entry.event === event).length;
  }

  /** Makes the page believe it runs inside the shell with this bridge (see `installFakeShell`). */
  install(): this {
    installFakeShell(this);
    return this;
  }

  static uninstall(): void {
    removeFakeShell();
  }

  /** Delivers a message to a page channel, as the native side does. */
  sendToChannel(id: number, message: unknown): void {
    this.callbacks.get(id)?.(clone(message));
  }

  /** Emits a native event to the page's listeners. */
  /** Emits an event, as the native side does; `emittedAt` (page clock, ms) when it says when. */
  emit(event: string, payload: unknown, emittedAt?: number): void {
    for (const [id, entry] of [...this.listeners]) {
      if (entry.event !== event) continue;
      entry.handler(emittedAt === undefined ? { event, id, payload: clone(payload) } : { event, id, payload: clone(payload), emittedAt });
    }
  }

  async invoke(cmd: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<unknown> {
    const raw = args instanceof Uint8Array ? new Uint8Array(args) : args instanceof ArrayBuffer ? new Uint8Array(args.slice(0)) : null;
    const jsonArgs = raw ? {} : (clone(args) as Record<string, unknown>);
    const headers = { ...(options?.headers ?? {}) };
    this.calls.push({ cmd, args: raw ?? jsonArgs, ...(options?.headers ? { headers } : {}) });
    await Promise.resolve();
    for (const rule of this.failRules) {
      const text = rule(cmd, jsonArgs);
      if (text !== undefined) throw text;
    }
    const handler = this.handlers.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    const reply = await handler(jsonArgs, raw, headers);
    return clone(reply ?? null);
  }

  transformCallback(callback: (message: unknown) => void, once = false): number {
    const id = this.nextId++;
    this.callbacks.set(id, (message) => {
      if (once) this.callbacks.delete(id);
      callback(message);
    });
    return id;
  }

  unregisterCallback(id: number): void {
    this.callbacks.delete(id);
  }

  listen(event: string, handler: (event: WexelEvent<unknown>) => void): number {
    const id = this.nextId++;
    this.listeners.set(id, { event, handler });
    return id;
  }

  unlisten(_event: string, id: number): void {
    this.listeners.delete(id);
  }

  private resource(args: Record<string, unknown>): StoreResource {
    const found = this.resources.get(Number(args.rid));
    if (!found) throw `resource id ${String(args.rid)} is invalid`;
    return found;
  }

  private persist(resource: StoreResource): void {
    this.files.set(resource.path, new Map(clone([...resource.entries])));
  }

  private installStorePlugin(): void {
    const h = this.handlers;
    h.set("plugin:store|load", (args) => {
      const path = String(args.path);
      for (const [rid, resource] of this.resources) if (resource.path === path) return rid;
      if (this.unreadableFiles.has(path)) throw `failed to read store ${path}: invalid JSON`;
      const options = (args.options ?? {}) as { autoSave?: unknown; defaults?: Record<string, unknown> };
      const defaults = options.defaults ?? {};
      const saved = this.files.get(path);
      const rid = this.nextId++;
      this.resources.set(rid, {
        path,
        entries: new Map(saved ? clone([...saved]) : Object.entries(clone(defaults))),
        defaults,
        autoSave: options.autoSave !== false && options.autoSave !== undefined,
      });
      return rid;
    });
    h.set("plugin:store|kept", (args) => {
      const prefix = String(args.path).replace(/\.json$/, ".kept-");
      return [...this.files.keys()].filter((name) => name.startsWith(prefix)).sort();
    });
    h.set("plugin:store|set_aside", (args) => {
      const path = String(args.path);
      if (args.unusable === true && !this.unreadableFiles.has(path)) {
        // A copy is kept; the file stays.
        const name = path.replace(/\.json$/, ".damaged-20240601-120000.json");
        this.files.set(name, new Map(clone([...(this.files.get(path) ?? new Map<string, unknown>())])));
        return name;
      }
      if (!this.unreadableFiles.has(path)) throw `store ${path} can be read: only a file that cannot be read is set aside`;
      this.unreadableFiles.delete(path);
      this.files.delete(path);
      return path.replace(/\.json$/, ".damaged-20240601-120000.json");
    });
    h.set("plugin:store|get_store", (args) => {
      for (const [rid, resource] of this.resources) if (resource.path === args.path) return rid;
      return null;
    });
    h.set("plugin:store|set", (args) => {
      const r = this.resource(args);
      r.entries.set(String(args.key), args.value);
      if (r.autoSave) this.persist(r);
      return null;
    });
    h.set("plugin:store|get", (args) => {
      const r = this.resource(args);
      const key = String(args.key);
      return [r.entries.has(key) ? r.entries.get(key) : null, r.entries.has(key)];
    });
    h.set("plugin:store|has", (args) => this.resource(args).entries.has(String(args.key)));
    h.set("plugin:store|delete", (args) => {
      const r = this.resource(args);
      const existed = r.entries.delete(String(args.key));
      if (r.autoSave) this.persist(r);
      return existed;
    });
    h.set("plugin:store|keys", (args) => [...this.resource(args).entries.keys()]);
    h.set("plugin:store|values", (args) => [...this.resource(args).entries.values()]);
    h.set("plugin:store|entries", (args) => [...this.resource(args).entries]);
    h.set("plugin:store|length", (args) => this.resource(args).entries.size);
    h.set("plugin:store|clear", (args) => {
      this.resource(args).entries.clear();
      return null;
    });
    h.set("plugin:store|reset", (args) => {
      const r = this.resource(args);
      r.entries = new Map(Object.entries(clone(r.defaults)));
      return null;
    });
    h.set("plugin:store|reload", (args) => {
      const r = this.resource(args);
      r.entries = new Map(clone([...(this.files.get(r.path) ?? new Map<string, unknown>())]));
      return null;
    });
    h.set("plugin:store|save", (args) => {
      this.persist(this.resource(args));
      return null;
    });
    // As the shell's: copies read the store as it was, then sets, deletes and prepends;
    // all or nothing, then one write of the file.
    h.set("plugin:store|commit", (args) => {
      const r = this.resource(args);
      const next = new Map(r.entries);
      for (const [from, to] of (args.copy ?? []) as Array<[string, string]>) if (r.entries.has(from)) next.set(to, r.entries.get(from));
      for (const [key, value] of Object.entries((args.set ?? {}) as Record<string, unknown>)) next.set(key, value);
      for (const key of (args.delete ?? []) as string[]) next.delete(key);
      for (const { key, list, value } of (args.prepend ?? []) as Array<{ key: string; list: string; value: unknown }>) {
        const base = next.get(key) as Record<string, unknown> | undefined;
        if (!base || typeof base !== "object" || !Array.isArray(base[list])) throw `store ${r.path}: key ${key} holds no list \`${list}\``;
        next.set(key, { ...base, [list]: [value, ...(base[list] as unknown[])] });
      }
      r.entries = next;
      this.persist(r);
      return null;
    });
    h.set("plugin:resources|close", (args) => {
      this.resources.delete(Number(args.rid));
      return null;
    });
  }
}

interface ShellWindow {
  __WEXEL_INTERNALS__?: WexelInternals;
}

let createdWindow = false;

/**
 * Makes the page believe it runs inside the shell, with `shell` as the bridge.
 * In a test without a DOM it creates a minimal `window` (an EventTarget).
 */
export function installFakeShell(shell: FakeShell = new FakeShell()): FakeShell {
  const g = globalThis as unknown as { window?: ShellWindow };
  if (typeof g.window === "undefined") {
    g.window = new EventTarget() as unknown as ShellWindow;
    createdWindow = true;
  }
  g.window!.__WEXEL_INTERNALS__ = shell;
  return shell;
}

export function removeFakeShell(): void {
  const g = globalThis as unknown as { window?: ShellWindow };
  if (g.window) delete g.window.__WEXEL_INTERNALS__;
  if (createdWindow) {
    delete g.window;
    createdWindow = false;
  }
}
