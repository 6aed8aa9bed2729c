// The current participant's prescription, re-read when the participant changes and whenever
// a prescription is stored.
import { useEffect, useState } from "react";
import type { TrainingPrescription } from "./prescription";
import { loadPrescription, subscribePrescriptionChanges } from "./prescriptionStore";

export function usePrescription(participantId: string | null | undefined): TrainingPrescription | null {
  const [prescription, setPrescription] = useState<TrainingPrescription | null>(() =>
    participantId ? loadPrescription(participantId) : null,
  );
  useEffect(() => {
    const reload = () => setPrescription(participantId ? loadPrescription(participantId) : null);
    reload();
    return subscribePrescriptionChanges(reload);
  }, [participantId]);
  return prescription;
}
