// The organisation profile: name, logo, contact code picture and brand colour,
// shown on the home screen, the share card and the sports scenery.
import { readLocalSafe, writeQuietly } from "./platform";

export const ORG_PROFILE_KEY = "vx-rhythm-org-profile-v1";
export const ORG_PROFILE_EVENT = "vx-rhythm-org-profile-changed";

export interface OrgProfile {
  name: string;
  logo?: string;
  qr?: string;
  color?: string;
}

const COLOR_PATTERN = /^#[0-9a-fA-F]{6}$/;

/** Pictures are shown only from data URLs of images; anything else could load from elsewhere. */
export function isImageDataUrl(value: unknown): value is string {
  return typeof value === "string" && value.startsWith("data:image/");
}

export function parseOrgProfile(text: string | null): OrgProfile {
  const empty: OrgProfile = { name: "" };
  if (!text) return empty;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return empty;
  }
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return empty;
  const value = raw as Record<string, unknown>;
  if (typeof value.name !== "string") return empty;
  const profile: OrgProfile = { name: value.name };
  if (isImageDataUrl(value.logo)) profile.logo = value.logo;
  if (isImageDataUrl(value.qr)) profile.qr = value.qr;
  if (typeof value.color === "string" && COLOR_PATTERN.test(value.color)) profile.color = value.color;
  return profile;
}

export function loadOrgProfile(): OrgProfile {
  return parseOrgProfile(readLocalSafe(ORG_PROFILE_KEY));
}

/** Stores the profile and tells every screen that shows it; false when the store refused it. */
export function saveOrgProfile(profile: OrgProfile): boolean {
  const stored: OrgProfile = { name: profile.name };
  if (isImageDataUrl(profile.logo)) stored.logo = profile.logo;
  if (isImageDataUrl(profile.qr)) stored.qr = profile.qr;
  if (profile.color && COLOR_PATTERN.test(profile.color)) stored.color = profile.color;
  if (!writeQuietly(ORG_PROFILE_KEY, JSON.stringify(stored))) return false;
  try {
    window.dispatchEvent(new Event(ORG_PROFILE_EVENT));
  } catch {
    // a page without a window has no screens to tell
  }
  return true;
}
