// Builds the training harness into one classic script and its style sheet.
import { bundleAppHarness } from "../../../rhythm/browser/bundle";

/** `inlineAssets`: the games' pictures and models inside the script (the 3-D games need them). */
export function bundleTrainingHarness(options: { inlineAssets?: boolean } = {}): Promise<{ script: string; css: string }> {
  return bundleAppHarness(new URL("./harness.tsx", import.meta.url), "trainingHarnessBundle", options);
}
