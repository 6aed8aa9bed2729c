// Builds the drive-game harness into one classic script and its style sheet.
import { bundleAppHarness } from "../../../rhythm/browser/bundle";

export function bundleDriveHarness(): Promise<{ script: string; css: string }> {
  return bundleAppHarness(new URL("./harness.tsx", import.meta.url), "driveHarnessBundle");
}
