// Keys, pedals and the wireless button: which physical key codes may be bound, their
// labels, the three stored bindings with their validation, and the router that turns key
// events into taps of a hand.
import { readStorage, removeStorage, writeStorage } from "../shell/pageStorage";
import { isPlainObject, parseJson } from "../shell/plainData";
import {
  DUAL_KEY_KIND_TEXT,
  DUAL_KEY_SAME_TEXT,
  KEY_LABEL_TEXTS,
  KEY_UNSET_LABEL,
  NUMPAD_LABEL_PREFIX,
  PEDAL_INVALID_TEXT,
  PEDAL_KEY_KIND_TEXT,
  PEDAL_LEFT_CONFLICT_TEXT,
  PEDAL_RIGHT_CONFLICT_TEXT,
  PEDAL_SAME_TEXT,
  WIRELESS_HAND_KEY_CONFLICT_TEXT,
  WIRELESS_KEY_KIND_TEXT,
  WIRELESS_PEDAL_CONFLICT_TEXT,
} from "./texts";

export type Hand = "left" | "right";
export type KeyMode = "single" | "dual";

export interface DualKeyBindings {
  left: string;
  right: string;
}

export interface PedalBindings {
  left?: string;
  right?: string;
}

export const DUAL_KEY_BINDINGS_KEY = "vx-rhythm-dual-key-bindings-v1";
export const PEDAL_BINDINGS_KEY = "vx-rhythm-pedal-bindings-v1";
export const WIRELESS_BUTTON_KEY = "vx-rhythm-wireless-button-v1";

export const defaultDualKeyBindings: Readonly<DualKeyBindings> = Object.freeze({ left: "KeyA", right: "KeyL" });
export const defaultPedalBindings: Readonly<PedalBindings> = Object.freeze({ left: "F19", right: "F20" });

/** The window event a key-capturing settings panel sends when it starts. */
export const INPUT_CAPTURE_EVENT = "rhythm-input-capture-start";
export type InputCapturePanel = "pedal" | "keyboard" | "wireless";

export function announceInputCapture(panel: InputCapturePanel): void {
  if (typeof window === "undefined") return;
  window.dispatchEvent(new CustomEvent(INPUT_CAPTURE_EVENT, { detail: panel }));
}

/** Labelled codes (besides letters and digits) that are bindable tap keys. */
export const keyLabels: Readonly<Record<string, string>> = KEY_LABEL_TEXTS;

const LETTER = /^Key[A-Z]$/;
const DIGIT = /^Digit[0-9]$/;
const NUMPAD_DIGIT = /^Numpad[0-9]$/;
const FUNCTION_13_24 = /^F(1[3-9]|2[0-4])$/;

export function isTapKey(code: unknown): code is string {
  if (typeof code !== "string") return false;
  return LETTER.test(code) || DIGIT.test(code) || NUMPAD_DIGIT.test(code) || Object.hasOwn(keyLabels, code);
}

export function isPedalKey(code: unknown): code is string {
  return isTapKey(code) || (typeof code === "string" && FUNCTION_13_24.test(code));
}

export function isWirelessButtonKey(code: unknown): code is string {
  return code === "Enter" || code === "NumpadEnter" || isPedalKey(code);
}

export function keyLabel(code: string | null | undefined): string {
  if (typeof code !== "string") return KEY_UNSET_LABEL;
  if (LETTER.test(code)) return code.slice(3);
  if (DIGIT.test(code)) return code.slice(5);
  if (NUMPAD_DIGIT.test(code)) return NUMPAD_LABEL_PREFIX + code.slice(6);
  return Object.hasOwn(keyLabels, code) ? keyLabels[code]! : KEY_UNSET_LABEL;
}

export function pedalKeyLabel(code: string | null | undefined): string {
  if (!isPedalKey(code)) return KEY_UNSET_LABEL;
  return FUNCTION_13_24.test(code) ? code : keyLabel(code);
}

// ---- validation -------------------------------------------------------------------------

/** The first rule a dual-play key pair breaks, as its message; null when valid. */
export function validateDualKeyBindings(pair: unknown): string | null {
  if (!isPlainObject(pair) || !isTapKey(pair.left) || !isTapKey(pair.right)) return DUAL_KEY_KIND_TEXT;
  if (pair.left === pair.right) return DUAL_KEY_SAME_TEXT;
  return null;
}

function isSet(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** The first rule a pedal pair breaks against the dual-play keys, as its message; null when valid. */
export function validatePedalBindings(pedals: unknown, keys: DualKeyBindings = loadDualKeyBindings()): string | null {
  if (!isPlainObject(pedals)) return PEDAL_INVALID_TEXT;
  const { left, right } = pedals;
  if ((isSet(left) && !isPedalKey(left)) || (isSet(right) && !isPedalKey(right))) return PEDAL_KEY_KIND_TEXT;
  if (isSet(left) && left === right) return PEDAL_SAME_TEXT;
  if (isSet(left) && left === keys.right) return PEDAL_LEFT_CONFLICT_TEXT;
  if (isSet(right) && right === keys.left) return PEDAL_RIGHT_CONFLICT_TEXT;
  return null;
}

/**
 * Whether a wireless button key can be bound: it must be a wireless button key, and must not
 * be one of the dual-play hand keys or a pedal, whose taps it would otherwise take over.
 * Null (no button) is always valid.
 */
export function validateWirelessButtonKey(
  code: string | null,
  pedals: PedalBindings = loadPedalBindings(),
  keys: DualKeyBindings = loadDualKeyBindings(),
): string | null {
  if (code === null) return null;
  if (!isWirelessButtonKey(code)) return WIRELESS_KEY_KIND_TEXT;
  if (code === keys.left || code === keys.right) return WIRELESS_HAND_KEY_CONFLICT_TEXT;
  if (code === pedals.left || code === pedals.right) return WIRELESS_PEDAL_CONFLICT_TEXT;
  return null;
}

// ---- stored bindings --------------------------------------------------------------------

function setSides(pedals: PedalBindings): PedalBindings {
  const sides: PedalBindings = {};
  if (isSet(pedals.left)) sides.left = pedals.left!;
  if (isSet(pedals.right)) sides.right = pedals.right!;
  return sides;
}

/** Writes `text` and answers whether reading it back gives the same text. */
function writeAndVerify(key: string, text: string): boolean {
  if (!writeStorage(key, text)) return false;
  const read = readStorage(key);
  return read.ok && read.value === text;
}

export function loadDualKeyBindings(): DualKeyBindings {
  const read = readStorage(DUAL_KEY_BINDINGS_KEY);
  const parsed = read.ok ? parseJson(read.value) : undefined;
  if (validateDualKeyBindings(parsed) === null) {
    const pair = parsed as unknown as DualKeyBindings;
    return { left: pair.left, right: pair.right };
  }
  return { ...defaultDualKeyBindings };
}

export function saveDualKeyBindings(pair: DualKeyBindings): boolean {
  if (validateDualKeyBindings(pair) !== null) return false;
  return writeAndVerify(DUAL_KEY_BINDINGS_KEY, JSON.stringify({ left: pair.left, right: pair.right }));
}

export function loadPedalBindings(fallback: PedalBindings = defaultPedalBindings): PedalBindings {
  const read = readStorage(PEDAL_BINDINGS_KEY);
  const parsed = read.ok ? parseJson(read.value) : undefined;
  if (isPlainObject(parsed) && validatePedalBindings(parsed) === null) {
    const sides = setSides(parsed as PedalBindings);
    if (sides.left !== undefined || sides.right !== undefined) return sides;
  }
  return setSides(fallback);
}

export function savePedalBindings(pedals: PedalBindings): boolean {
  if (validatePedalBindings(pedals) !== null) return false;
  return writeAndVerify(PEDAL_BINDINGS_KEY, JSON.stringify(setSides(pedals)));
}

export function resetPedalBindings(): boolean {
  if (!removeStorage(PEDAL_BINDINGS_KEY)) return false;
  const read = readStorage(PEDAL_BINDINGS_KEY);
  return read.ok && read.value === null;
}

export function isDefaultPedalBindings(pedals: PedalBindings): boolean {
  return pedals.left === defaultPedalBindings.left && pedals.right === defaultPedalBindings.right;
}

/** The stored wireless button key; the fallback when nothing is stored; null for none. */
export function loadWirelessButtonKey(fallback: string | null = null): string | null {
  const read = readStorage(WIRELESS_BUTTON_KEY);
  if (!read.ok) return null;
  if (read.value === null) return fallback;
  return isWirelessButtonKey(read.value) ? read.value : null;
}

/** Stores the wireless button key (null for none); false when refused or not stored. */
export function saveWirelessButtonKey(code: string | null): boolean {
  if (validateWirelessButtonKey(code) !== null) return false;
  if (!writeStorage(WIRELESS_BUTTON_KEY, code ?? "")) return false;
  return loadWirelessButtonKey() === code;
}

// ---- routing ----------------------------------------------------------------------------

/** The hand a key code taps with, or null. */
export function resolveHand(
  code: string,
  mode: KeyMode,
  pedals: PedalBindings,
  keys: DualKeyBindings = defaultDualKeyBindings,
): Hand | null {
  const pedalsUsable = validatePedalBindings(pedals, keys) === null;
  if (mode === "single") {
    if (code === "Space") return "left";
    if (pedalsUsable && (code === pedals.left || code === pedals.right)) return "left";
    return null;
  }
  if (keys.left !== keys.right && isTapKey(code)) {
    if (code === keys.left) return "left";
    if (code === keys.right) return "right";
  }
  if (pedalsUsable) {
    if (code === pedals.left) return "left";
    if (code === pedals.right) return "right";
  }
  return null;
}

/** A key that taps in single mode, and what it is. */
export interface SingleTapKey {
  code: string;
  kind: "space" | "leftPedal" | "rightPedal" | "wireless";
}

/**
 * The keys that tap in single mode, as the key router hears them: the wireless button, Space
 * and the usable pedals, each code once (the wireless button first, as it takes its key over).
 */
export function singleTapKeys(
  pedals: PedalBindings = loadPedalBindings(),
  wirelessButtonKey: string | null = loadWirelessButtonKey(),
  keys: DualKeyBindings = loadDualKeyBindings(),
): SingleTapKey[] {
  const found: SingleTapKey[] = [];
  const add = (code: string | undefined | null, kind: SingleTapKey["kind"]) => {
    if (code && !found.some((key) => key.code === code)) found.push({ code, kind });
  };
  if (isWirelessButtonKey(wirelessButtonKey)) add(wirelessButtonKey, "wireless");
  add("Space", "space");
  if (validatePedalBindings(pedals, keys) === null) {
    add(pedals.left, "leftPedal");
    add(pedals.right, "rightPedal");
  }
  return found;
}

export interface KeyEventLike {
  code: string;
  repeat?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
}

export interface KeyDownAnswer {
  preventDefault: boolean;
  hand?: Hand;
  wireless?: true;
}

export interface KeyRouter {
  readonly held: Set<string>;
  keydown(event: KeyEventLike, editable?: boolean): KeyDownAnswer;
  keyup(event: KeyEventLike, editable?: boolean): boolean;
  reset(): void;
}

export interface KeyRouterOptions {
  mode: KeyMode;
  pedalBindings: PedalBindings;
  keyBindings?: DualKeyBindings;
  wirelessButtonKey?: string | null;
}

export function createKeyRouter({
  mode,
  pedalBindings,
  keyBindings = defaultDualKeyBindings,
  wirelessButtonKey = null,
}: KeyRouterOptions): KeyRouter {
  const held = new Set<string>();
  const wireless = isWirelessButtonKey(wirelessButtonKey) ? wirelessButtonKey : null;
  const handOf = (code: string): Hand | null =>
    wireless !== null && code === wireless ? "left" : resolveHand(code, mode, pedalBindings, keyBindings);
  return {
    held,
    keydown(event, editable = false) {
      if (editable) return { preventDefault: false };
      const hand = handOf(event.code);
      if (hand === null) return { preventDefault: false };
      const wasHeld = held.has(event.code);
      held.add(event.code);
      if (wasHeld || event.repeat || event.ctrlKey || event.metaKey || event.altKey) return { preventDefault: true };
      return event.code === wireless ? { preventDefault: true, hand, wireless: true } : { preventDefault: true, hand };
    },
    keyup(event, editable = false) {
      const wasHeld = held.delete(event.code);
      return !editable && (wasHeld || handOf(event.code) !== null);
    },
    reset() {
      held.clear();
    },
  };
}

const EDITABLE_SELECTOR =
  'input, textarea, select, [contenteditable]:not([contenteditable="false" i]), [role="textbox"]';

/** Whether an event target is (inside) something the user types into. */
export function isEditableTarget(target: EventTarget | null | undefined): boolean {
  if (typeof Node === "undefined" || !(target instanceof Node)) return false;
  const element = target instanceof Element ? target : target.parentElement;
  return element?.closest(EDITABLE_SELECTOR) != null;
}
