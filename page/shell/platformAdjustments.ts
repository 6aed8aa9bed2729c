// Adjustments for Android web views and Linux desktops, applied at boot.

/** A version-4 UUID made from 16 random bytes. */
export function uuidFromBytes(random: Uint8Array): string {
  const bytes = Uint8Array.from(random.subarray(0, 16));
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function at<T>(this: ArrayLike<T>, index: number): T | undefined {
  let i = Math.trunc(Number(index)) || 0;
  if (i < 0) i += this.length;
  return i < 0 || i >= this.length ? undefined : this[i];
}

export function isAndroid(userAgent: string): boolean {
  return /android/i.test(userAgent);
}

/** A Linux desktop's web view (not Android's). */
export function isLinuxDesktop(userAgent: string): boolean {
  return /\bLinux\b/.test(userAgent) && !isAndroid(userAgent);
}

/**
 * Marks the document as a Linux desktop, whose style sheet names the CJK families such a
 * desktop carries first: a family the system lacks costs a font lookup for every new size
 * and weight of text, which a screen shown for the first time pays before its first frame.
 */
export function applyLinuxDesktopAdjustments(root: HTMLElement = document.documentElement): void {
  root.dataset.platform = "linux";
}

/** Marks the document as Android and fills in missing platform functions. */
export function applyAndroidAdjustments(root: HTMLElement = document.documentElement): void {
  root.dataset.platform = "android";
  const c = globalThis.crypto as Crypto & { randomUUID?: () => string };
  if (c && typeof c.randomUUID !== "function") {
    Object.defineProperty(c, "randomUUID", {
      value: () => uuidFromBytes(c.getRandomValues(new Uint8Array(16))),
      configurable: true,
      writable: true,
    });
  }
  if (typeof (Array.prototype as { at?: unknown }).at !== "function") {
    Object.defineProperty(Array.prototype, "at", { value: at, configurable: true, writable: true });
  }
}
