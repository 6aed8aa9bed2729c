// Password hashing of the local accounts: PBKDF2 with HMAC-SHA-256.

export const PBKDF2_ITERATIONS = 310_000;

function hex(bytes: Uint8Array): string {
  let out = "";
  for (const byte of bytes) out += byte.toString(16).padStart(2, "0");
  return out;
}

/** 16 random bytes as 32 lower-case hexadecimal digits. */
export function makeSalt(): string {
  return hex(crypto.getRandomValues(new Uint8Array(16)));
}

/**
 * The 256-bit PBKDF2-HMAC-SHA-256 key of `password`, as 64 lower-case hexadecimal
 * digits. The salt is the UTF-8 bytes of the salt text itself.
 */
export async function hashPassword(password: string, salt: string): Promise<string> {
  const encoder = new TextEncoder();
  const key = await crypto.subtle.importKey("raw", encoder.encode(password), "PBKDF2", false, ["deriveBits"]);
  const bits = await crypto.subtle.deriveBits(
    { name: "PBKDF2", hash: "SHA-256", salt: encoder.encode(salt), iterations: PBKDF2_ITERATIONS },
    key,
    256,
  );
  return hex(new Uint8Array(bits));
}

/** Compares two texts in time independent of where they differ. */
export function constantTimeEqual(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i += 1) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}
