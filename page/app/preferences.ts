// Settings of the application that outlive one screen, kept in local storage.
// A read never fails (an unreadable value gives the default); a failed write is ignored.
import { readLocalSafe, writeQuietly } from "../shell/platform";

export const SELECTED_PARTICIPANT_KEY = "tempodeck-selected-participant-v1";
export const PLAY_MODE_KEY = "vx-rhythm-play-mode";
export const SMART_TEMPO_KEY = "vx-rhythm-smart-tempo";
export const AGREEMENT_KEY = "vx-rhythm-agreement";

export type PlayMode = "levels" | "free";

export const loadSelectedParticipant = (): string => readLocalSafe(SELECTED_PARTICIPANT_KEY) ?? "";
export const saveSelectedParticipant = (id: string): void => void writeQuietly(SELECTED_PARTICIPANT_KEY, id);

export const loadPlayMode = (): PlayMode => (readLocalSafe(PLAY_MODE_KEY) === "free" ? "free" : "levels");
export const savePlayMode = (mode: PlayMode): void => void writeQuietly(PLAY_MODE_KEY, mode);

export const loadSmartTempo = (): boolean => readLocalSafe(SMART_TEMPO_KEY) !== "off";
export const saveSmartTempo = (on: boolean): void => void writeQuietly(SMART_TEMPO_KEY, on ? "on" : "off");

export function loadAgreementAccepted(): boolean {
  const text = readLocalSafe(AGREEMENT_KEY);
  return text !== null && text.trim() !== "" && Number(text) >= 1;
}
export const saveAgreementAccepted = (): void => void writeQuietly(AGREEMENT_KEY, "1");
