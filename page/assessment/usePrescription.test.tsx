// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, expect, it } from "vitest";
import { render, type Rendered } from "../rhythm/testing/render";
import { installFakeStorage } from "../shell/testing/fakeStorage";
import { buildPrescription, type TrainingPrescription } from "./prescription";
import { savePrescription } from "./prescriptionStore";
import { usePrescription } from "./usePrescription";

const forSubject = (participantId: string) =>
  buildPrescription(participantId, {
    type: "drag", name: "", headline: "", meanMs: 60, sdMs: 30, missRate: 0, errorsMs: [60], band: "teen", bandLabel: "", life: [],
  });

let seen: TrainingPrescription | null = null;
function Probe({ id }: { id: string }) {
  seen = usePrescription(id);
  return null;
}

let view: Rendered | null = null;
beforeEach(() => {
  installFakeStorage();
  seen = null;
});
afterEach(() => view?.unmount());

it("re-reads the subject's prescription when one is stored and when the subject changes", () => {
  savePrescription(forSubject("b"));
  view = render(<Probe id="a" />);
  expect(seen).toBeNull();
  const made = forSubject("a");
  act(() => savePrescription(made));
  expect(seen).toEqual(made);
  view.rerender(<Probe id="b" />);
  expect(seen?.participantId).toBe("b");
});
