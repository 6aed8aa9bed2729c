// The installation's access token for the maker's web service. It is a setting of
// this machine, read through the native side; it is never part of the page bundle.
import { invoke, isInsideShell } from "../wexel/core";

export const SERVICE_TOKEN_COMMAND = "service_access_token";

/** The access token, or null when none is configured (or outside the shell). */
export async function readServiceAccessToken(): Promise<string | null> {
  if (!isInsideShell()) return null;
  try {
    const token = await invoke<unknown>(SERVICE_TOKEN_COMMAND);
    return typeof token === "string" && token.trim() !== "" ? token.trim() : null;
  } catch {
    return null;
  }
}
