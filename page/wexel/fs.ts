// The file plug-in. Byte payloads travel as the raw request body; the other
// arguments go in request headers, percent-encoded.
import { invoke } from "./core";

export interface WriteFileOptions {
  append?: boolean;
  create?: boolean;
  createNew?: boolean;
  mode?: number;
}

export interface OpenOptions {
  read?: boolean;
  write?: boolean;
  append?: boolean;
  truncate?: boolean;
  create?: boolean;
  createNew?: boolean;
}

function bytesOf(data: Uint8Array | ArrayBuffer): Uint8Array {
  return data instanceof Uint8Array ? data : new Uint8Array(data);
}

function pathHeaders(path: string, options: object | undefined): Record<string, string> {
  return {
    path: encodeURIComponent(path),
    options: encodeURIComponent(JSON.stringify(options ?? {})),
  };
}

/** Writes the whole file at `path` (a path the user picked in a dialog). */
export async function writeFile(path: string, data: Uint8Array | ArrayBuffer, options?: WriteFileOptions): Promise<void> {
  await invoke<null>("plugin:fs|write_file", bytesOf(data), { headers: pathHeaders(path, options) });
}

/** Writes `text` as UTF-8 to the file at `path`. */
export async function writeTextFile(path: string, text: string, options?: WriteFileOptions): Promise<void> {
  await invoke<null>("plugin:fs|write_text_file", new TextEncoder().encode(text), {
    headers: pathHeaders(path, options),
  });
}

export function readTextFile(path: string, options: object = {}): Promise<string> {
  return invoke<string>("plugin:fs|read_text_file", { path, options });
}

/** An open file, addressed by the resource id the plug-in handed out. */
export class FileHandle {
  constructor(readonly rid: number) {}

  /** Writes the bytes at the current position; resolves with the count written. */
  write(data: Uint8Array | ArrayBuffer): Promise<number> {
    return invoke<number>("plugin:fs|write", bytesOf(data), { headers: { rid: encodeURIComponent(String(this.rid)) } });
  }

  async close(): Promise<void> {
    await invoke<null>("plugin:resources|close", { rid: this.rid });
  }
}

export async function open(path: string, options: OpenOptions = {}): Promise<FileHandle> {
  const rid = await invoke<number>("plugin:fs|open", { path, options });
  return new FileHandle(rid);
}
