// The home screen's strip of today's prescription: how many items were done today, one
// button per item that opens it with its settings, and the button that starts a new assessment.
import { gameTitle } from "../play/catalogue";
import type { SessionRecord } from "../shell/records";
import { prescriptionDoneToday, type PrescriptionItem, type TrainingPrescription } from "./prescription";
import { PRESCRIPTION_TEXTS } from "./texts";
import "./prescription.css";

export interface PrescriptionStripProps {
  prescription: TrainingPrescription;
  /** The subject's saved games (assessments among them are ignored). */
  records: readonly SessionRecord[];
  onOpenItem: (item: PrescriptionItem) => void;
  onReassess: () => void;
  /** The moment "today" is taken from; now by default. */
  now?: Date;
}

export function PrescriptionStrip({ prescription, records, onOpenItem, onReassess, now }: PrescriptionStripProps) {
  const done = prescriptionDoneToday(prescription, records, now ?? new Date());
  const doneCount = done.filter(Boolean).length;
  const allDone = doneCount === done.length;
  return (
    <section className="rx-strip" aria-labelledby="rx-strip-title">
      <h2 id="rx-strip-title" className="rx-strip-title">
        {PRESCRIPTION_TEXTS.stripTitle}
        <span className="rx-strip-count">
          {doneCount}/{prescription.items.length}
        </span>
      </h2>
      <ol className="rx-strip-items">
        {prescription.items.map((item, index) => (
          <li key={`${index}-${item.task}`}>
            <button
              type="button"
              className={done[index] ? "rx-item is-done" : "rx-item"}
              data-task={item.task}
              onClick={() => onOpenItem(item)}
            >
              <span className="rx-item-mark">{done[index] ? PRESCRIPTION_TEXTS.doneMark : String(index + 1)}</span>
              <span className="rx-item-title">{gameTitle(item.task)}</span>
            </button>
          </li>
        ))}
      </ol>
      <button
        type="button"
        className={allDone ? "rx-reassess is-ready" : "rx-reassess"}
        data-ready={allDone ? "true" : undefined}
        onClick={onReassess}
      >
        {PRESCRIPTION_TEXTS.reassess}
      </button>
    </section>
  );
}
