// What a test reads back of the files a start of the application stored under its home.
import fs from "node:fs";
import path from "node:path";
import { appDataDir } from "./harness.mjs";

/** The data file and the file of pending runs under `home()` (read when called), and their ids. */
export function storedFiles(home) {
  const dataFile = () => path.join(appDataDir(home()), "lumora-data.json");
  const pendingFile = () => path.join(appDataDir(home()), "lumora-pending-runs.json");
  const readJson = (file) => (fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, "utf8")) : {});
  /** The ids of every session in the data file, of every account. */
  const sessionIds = () =>
    Object.entries(readJson(dataFile()))
      .filter(([key]) => key.startsWith("primary:"))
      .flatMap(([, value]) => value.sessions.map((s) => s.id));
  return { dataFile, pendingFile, readJson, sessionIds };
}
