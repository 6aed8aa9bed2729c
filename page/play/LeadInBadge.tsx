// The count-in number shown while the engine plays its lead-in.
import { LEAD_IN, LEAD_IN_NAME } from "./texts";
import "./widgets.css";

export function LeadInBadge({ leadIn }: { leadIn: number }) {
  return (
    <div className="vx-lead-in-region" aria-live="polite">
      {leadIn > 0 && (
        <div className="vx-lead-in" role="status" aria-label={LEAD_IN_NAME(leadIn)}>
          <span className="vx-lead-in__label">{LEAD_IN}</span>
          <span className="vx-lead-in__number">{leadIn}</span>
        </div>
      )}
    </div>
  );
}
