// A stand-in for the desktop shell's page bridge (window.__WEXEL_INTERNALS__): commands are
// answered by test handlers, and tests emit native events to the page's listeners.
import type { InvokeArgs, WexelEvent, WexelInternals } from "../../wexel/core";

type CommandHandler = (args: InvokeArgs | undefined) => unknown;

export class FakeShell implements WexelInternals {
  readonly calls: { cmd: string; args: InvokeArgs | undefined }[] = [];
  private handlers = new Map<string, CommandHandler>();
  private listeners = new Map<number, { event: string; handler: (event: WexelEvent<unknown>) => void }>();
  private nextId = 1;

  /** Answers `cmd` with the handler's value; a thrown error becomes the call's rejection. */
  handle(cmd: string, handler: CommandHandler): void {
    this.handlers.set(cmd, handler);
  }

  async invoke(cmd: string, args?: InvokeArgs): Promise<unknown> {
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    return handler(args);
  }

  transformCallback(): number {
    return this.nextId++;
  }

  unregisterCallback(): void {}

  listen(event: string, handler: (event: WexelEvent<unknown>) => void): number {
    const id = this.nextId++;
    this.listeners.set(id, { event, handler });
    return id;
  }

  unlisten(_event: string, id: number): void {
    this.listeners.delete(id);
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((l) => l.event === event).length;
  }

  emit(event: string, payload: unknown): void {
    for (const [id, listener] of [...this.listeners]) {
      if (listener.event === event) listener.handler({ event, id, payload });
    }
  }

  commandCount(cmd: string): number {
    return this.calls.filter((c) => c.cmd === cmd).length;
  }

  install(): this {
    window.__WEXEL_INTERNALS__ = this;
    return this;
  }

  static uninstall(): void {
    delete window.__WEXEL_INTERNALS__;
  }
}
