// The dialog plug-in: native open and save dialogs. A path picked here joins the
// paths the file plug-in lets the page use for the rest of the run.
import { invoke } from "./core";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface OpenDialogOptions extends SaveDialogOptions {
  multiple?: boolean;
  directory?: boolean;
}

export type MessageKind = "info" | "warning" | "error";

/** Asks for a file to save to; null when the user cancels. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}

/** Asks for files or folders to open: one path, several (with `multiple`), or null. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

export async function message(text: string, options: { title?: string; kind?: MessageKind } = {}): Promise<void> {
  await invoke<null>("plugin:dialog|message", { message: text, title: options.title, kind: options.kind });
}

export function confirm(text: string, options: { title?: string } = {}): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|confirm", { message: text, title: options.title });
}
