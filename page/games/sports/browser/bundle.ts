// Builds the sports harness into one classic script and its style sheet (assets inlined).
import { bundleAppHarness } from "../../../rhythm/browser/bundle";

export function bundleSportsHarness(): Promise<{ script: string; css: string }> {
  return bundleAppHarness(new URL("./harness.tsx", import.meta.url), "sportsHarnessBundle", { inlineAssets: true });
}
