// Where the prescriptions live: one local-storage entry mapping participant id to that
// participant's prescription, and the window event that tells the screens to reload it.
import { readStorageText, writeStorage } from "../shell/pageStorage";
import type { SessionRecord } from "../shell/records";
import { isAgeBand, isTimingType } from "./profile";
import { applySessionToPrescription, MAX_PRESCRIPTION_BPM, MIN_PRESCRIPTION_BPM, type PrescriptionItem, type TrainingPrescription } from "./prescription";

export const PRESCRIPTION_STORAGE_KEY = "vx-rhythm-prescription-v1";
export const PRESCRIPTION_CHANGED_EVENT = "vx-rhythm-prescription-changed";

type Entries = Record<string, unknown>;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const isTime = (value: unknown): value is string => typeof value === "string" && Number.isFinite(Date.parse(value));

function isPrescriptionItem(value: unknown): value is PrescriptionItem {
  return (
    isObject(value) &&
    typeof value.task === "string" &&
    isFiniteNumber(value.bpm) &&
    value.bpm >= MIN_PRESCRIPTION_BPM &&
    value.bpm <= MAX_PRESCRIPTION_BPM &&
    (value.level === 1 || value.level === 2 || value.level === 3) &&
    isFiniteNumber(value.seconds) &&
    value.seconds > 0 &&
    typeof value.why === "string" &&
    (value.adjustedAt === undefined || isTime(value.adjustedAt)) &&
    (value.lastAccuracy === undefined || isFiniteNumber(value.lastAccuracy))
  );
}

/** A stored prescription of this participant with every field in shape; anything else is none. */
export function isStoredPrescription(value: unknown, participantId: string): value is TrainingPrescription {
  if (!isObject(value) || value.participantId !== participantId) return false;
  const basis = value.basis;
  return (
    isTimingType(value.type) &&
    isTime(value.createdAt) &&
    Array.isArray(value.items) &&
    value.items.length === 3 &&
    value.items.every(isPrescriptionItem) &&
    isObject(basis) &&
    isFiniteNumber(basis.medianMs) &&
    isFiniteNumber(basis.sdMs) &&
    isFiniteNumber(basis.missRate) &&
    isAgeBand(basis.band) &&
    isFiniteNumber(basis.predicted)
  );
}

/** Every stored entry, keyed without a prototype so that a key such as "__proto__" is a plain key. */
function readEntries(): Entries {
  const entries: Entries = Object.create(null) as Entries;
  const text = readStorageText(PRESCRIPTION_STORAGE_KEY);
  if (text === null) return entries;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return entries;
  }
  if (!isObject(parsed)) return entries;
  for (const key of Object.keys(parsed)) entries[key] = parsed[key];
  return entries;
}

const ownEntry = (entries: Entries, key: string): unknown =>
  Object.prototype.hasOwnProperty.call(entries, key) ? entries[key] : undefined;

/** The participant's prescription, or null when there is none or it is malformed. */
export function loadPrescription(participantId: string): TrainingPrescription | null {
  const entry = ownEntry(readEntries(), participantId);
  return isStoredPrescription(entry, participantId) ? entry : null;
}

/** Stores the prescription under its participant (replacing any earlier one) and announces it. */
export function savePrescription(prescription: TrainingPrescription): void {
  const entries = readEntries();
  entries[prescription.participantId] = prescription;
  writeStorage(PRESCRIPTION_STORAGE_KEY, JSON.stringify(entries));
  try {
    window.dispatchEvent(new Event(PRESCRIPTION_CHANGED_EVENT));
  } catch {
    // no window to tell: nothing listens
  }
}

/** Calls `listener` whenever a prescription was stored; returns the unsubscribe. */
export function subscribePrescriptionChanges(listener: () => void): () => void {
  if (typeof window === "undefined") return () => {};
  window.addEventListener(PRESCRIPTION_CHANGED_EVENT, listener);
  return () => window.removeEventListener(PRESCRIPTION_CHANGED_EVENT, listener);
}

/**
 * After a saved game: applies it to its participant's prescription and stores the result.
 * Returns the updated prescription, or null when the game changed nothing.
 */
export function recordGameInPrescription(record: SessionRecord, now: Date = new Date()): TrainingPrescription | null {
  const prescription = loadPrescription(record.participantId);
  if (!prescription) return null;
  const updated = applySessionToPrescription(prescription, record, now);
  if (updated) savePrescription(updated);
  return updated;
}
