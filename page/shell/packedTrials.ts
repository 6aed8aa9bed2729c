// The trials of stored session records, held compactly. A year of training holds a few hundred
// thousand trials; as objects each costs several times its size as text. The trials of one
// record that all have the same fields in the same order, each field holding numbers only,
// booleans only, texts only or nulls only, are kept by field instead: numbers in typed arrays,
// texts joined into one text. The record's `trials` then makes the objects anew each time it is
// read, equal to the stored ones in every field and in their order (JSON text included).
import { isPlainObject } from "./plainData";

type Column =
  | { key: string; kind: "int"; at: number }
  | { key: string; kind: "float"; at: number }
  | { key: string; kind: "bool"; at: number }
  | { key: string; kind: "null" }
  // texts: all of `width` characters, or each ending where `ends` says
  | { key: string; kind: "text"; at: number; width: number };

/** The fields of one kind of trial, shared by every record whose trials have them. */
interface Shape {
  columns: Column[];
  ints: number;
  floats: number;
  bools: number;
  texts: number;
}

interface PackedTrials {
  shape: Shape;
  count: number;
  ints: Int32Array | null;
  floats: Float64Array | null;
  bools: Uint8Array | null;
  /** Every text of every text field, field after field. */
  text: string;
  /** Where each text ends in `text`, for the text fields of varying width (else null). */
  ends: Uint32Array | null;
}

const shapes = new Map<string, Shape>();

// Each field's kind: "i" whole numbers that fit 32 bits, "f" other numbers, "b", "s", "n" (null).
type Kind = "i" | "f" | "b" | "s" | "n";

function kindOf(value: unknown): Kind | null {
  switch (typeof value) {
    case "number":
      return Object.is(value | 0, value) ? "i" : "f";
    case "boolean":
      return "b";
    case "string":
      return "s";
    default:
      return value === null ? "n" : null;
  }
}

/** `trials` packed, or null when they are not all plain objects of one layout of plain values. */
export function packTrials(trials: readonly unknown[]): PackedTrials | null {
  const count = trials.length;
  if (count === 0 || !isPlainObject(trials[0])) return null;
  const keys = Object.keys(trials[0]);
  const kinds: Kind[] = [];
  for (const key of keys) {
    const kind = kindOf(trials[0][key]);
    if (kind === null) return null;
    kinds.push(kind);
  }
  for (let i = 1; i < count; i += 1) {
    const trial = trials[i];
    if (!isPlainObject(trial)) return null;
    const own = Object.keys(trial);
    if (own.length !== keys.length) return null;
    for (let k = 0; k < keys.length; k += 1) {
      if (own[k] !== keys[k]) return null;
      const kind = kindOf(trial[keys[k]!]);
      if (kind === kinds[k]) continue;
      // A field with whole numbers and others holds numbers.
      if ((kind === "f" && kinds[k] === "i") || (kind === "i" && kinds[k] === "f")) kinds[k] = "f";
      else return null;
    }
  }
  const widths = keys.map((key, k) => {
    if (kinds[k] !== "s") return -1;
    const width = (trials[0] as Record<string, string>)[key]!.length;
    for (let i = 1; i < count; i += 1) if ((trials[i] as Record<string, string>)[key]!.length !== width) return -1;
    return width;
  });
  const name = keys.map((key, k) => `${JSON.stringify(key)}${kinds[k]}${widths[k]}`).join(",");
  let shape = shapes.get(name);
  if (!shape) {
    shape = { columns: [], ints: 0, floats: 0, bools: 0, texts: 0 };
    for (let k = 0; k < keys.length; k += 1) {
      const key = keys[k]!;
      const kind = kinds[k]!;
      if (kind === "i") shape.columns.push({ key, kind: "int", at: shape.ints++ });
      else if (kind === "f") shape.columns.push({ key, kind: "float", at: shape.floats++ });
      else if (kind === "b") shape.columns.push({ key, kind: "bool", at: shape.bools++ });
      else if (kind === "n") shape.columns.push({ key, kind: "null" });
      else shape.columns.push({ key, kind: "text", at: shape.texts++, width: widths[k]! });
    }
    shapes.set(name, shape);
  }
  const ints = shape.ints ? new Int32Array(shape.ints * count) : null;
  const floats = shape.floats ? new Float64Array(shape.floats * count) : null;
  const bools = shape.bools ? new Uint8Array(shape.bools * count) : null;
  const varying = shape.columns.filter((c) => c.kind === "text" && c.width < 0).length;
  const ends = varying ? new Uint32Array(varying * count) : null;
  const parts: string[] = [];
  let length = 0;
  let end = 0;
  for (const column of shape.columns) {
    const key = column.key;
    if (column.kind === "null") continue;
    if (column.kind === "text") {
      for (let i = 0; i < count; i += 1) {
        const text = (trials[i] as Record<string, string>)[key]!;
        parts.push(text);
        length += text.length;
        if (column.width < 0) ends![end++] = length;
      }
      continue;
    }
    const base = column.at * count;
    for (let i = 0; i < count; i += 1) {
      const value = (trials[i] as Record<string, number | boolean>)[key]!;
      if (column.kind === "int") ints![base + i] = value as number;
      else if (column.kind === "float") floats![base + i] = value as number;
      else bools![base + i] = value ? 1 : 0;
    }
  }
  return { shape, count, ints, floats, bools, text: parts.join(""), ends };
}

/** The trial objects of `packed`, made anew. */
export function unpackTrials(packed: PackedTrials): Record<string, unknown>[] {
  const { shape, count, ints, floats, bools, text, ends } = packed;
  const out: Record<string, unknown>[] = new Array(count);
  for (let i = 0; i < count; i += 1) out[i] = {};
  // Where each text field starts in `text`, and how far its varying ends have been read.
  let offset = 0;
  let end = 0;
  for (const column of shape.columns) {
    const key = column.key;
    switch (column.kind) {
      case "int":
        for (let i = 0, at = column.at * count; i < count; i += 1) out[i]![key] = ints![at + i];
        break;
      case "float":
        for (let i = 0, at = column.at * count; i < count; i += 1) out[i]![key] = floats![at + i];
        break;
      case "bool":
        for (let i = 0, at = column.at * count; i < count; i += 1) out[i]![key] = bools![at + i] === 1;
        break;
      case "null":
        for (let i = 0; i < count; i += 1) out[i]![key] = null;
        break;
      case "text":
        if (column.width >= 0) {
          for (let i = 0; i < count; i += 1, offset += column.width) out[i]![key] = text.slice(offset, offset + column.width);
        } else {
          for (let i = 0; i < count; i += 1, end += 1) {
            out[i]![key] = text.slice(offset, ends![end]);
            offset = ends![end]!;
          }
        }
        break;
    }
  }
  return out;
}

/**
 * Keeps the trials of `record` packed when they can be: its `trials` becomes a field that makes
 * them anew on every read (in its place among the fields). Setting `trials` stores the value given.
 * Answers whether they were packed.
 */
export function packRecordTrials(record: Record<string, unknown>): boolean {
  const trials = record.trials;
  if (!Array.isArray(trials)) return false;
  const packed = packTrials(trials);
  if (!packed) return false;
  Object.defineProperty(record, "trials", {
    enumerable: true,
    configurable: true,
    get: () => unpackTrials(packed),
    set(value: unknown) {
      Object.defineProperty(this, "trials", { value, enumerable: true, configurable: true, writable: true });
    },
  });
  return true;
}

/** How long one slice of packing may hold the page, in ms. */
const PACK_SLICE_MS = 8;

/**
 * Packs the trials of `records` a little later, in short slices that leave the page free to
 * show itself and to answer the user meanwhile. Records already packed are passed over.
 */
export function packTrialsLater(records: readonly unknown[]): void {
  let next = 0;
  const slice = () => {
    const until = performance.now() + PACK_SLICE_MS;
    while (next < records.length && performance.now() < until) {
      const record = records[next++];
      if (isPlainObject(record) && Array.isArray(Object.getOwnPropertyDescriptor(record, "trials")?.value)) packRecordTrials(record);
    }
    if (next < records.length) setTimeout(slice, 0);
  };
  setTimeout(slice, 0);
}
