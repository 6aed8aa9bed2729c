// The installation's access token for the maker's web service. It is a setting of this
// machine: whoever installs the application puts it into the store file
// "lumora-service.json" (key "accessToken") in the application data directory. It is
// never part of the page bundle, and the page never writes it.
import { isInsideShell } from "../wexel/core";
import { load } from "../wexel/store";

export const SERVICE_SETTINGS_FILE = "lumora-service.json";
export const SERVICE_TOKEN_KEY = "accessToken";

/** The access token, or null when none is configured (or outside the shell). */
export async function readServiceAccessToken(): Promise<string | null> {
  if (!isInsideShell()) return null;
  try {
    const store = await load(SERVICE_SETTINGS_FILE, { autoSave: false });
    const token = await store.get<unknown>(SERVICE_TOKEN_KEY);
    return typeof token === "string" && token.trim() !== "" ? token.trim() : null;
  } catch {
    return null;
  }
}
