// Builds the share-picture harness into one classic script plus its style sheet.
import { bundleAppHarness } from "../../../rhythm/browser/bundle";

export { CHROMIUM_ARGS, CHROMIUM_PATH } from "../../../rhythm/browser/bundle";

export function bundleShareHarness(): Promise<{ script: string; css: string }> {
  return bundleAppHarness(new URL("./harness.tsx", import.meta.url), "shareHarnessBundle", { inlineAssets: true });
}
