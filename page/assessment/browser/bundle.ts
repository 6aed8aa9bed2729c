// Builds the assessment harness into one classic script and its style sheet.
import { bundleAppHarness } from "../../rhythm/browser/bundle";

export function bundleAssessmentHarness(): Promise<{ script: string; css: string }> {
  return bundleAppHarness(new URL("./harness.tsx", import.meta.url), "assessmentHarnessBundle");
}
