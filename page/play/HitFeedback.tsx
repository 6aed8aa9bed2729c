// One feedback message with, when it names a timing error, an early/late meter.
import { useCallback, useEffect, useRef, useState } from "react";
import { feedbackDetail, feedbackError, feedbackTitle, meterPosition } from "./hitFeedback";
import { FEEDBACK_EARLY, FEEDBACK_LATE } from "./texts";
import "./widgets.css";

export type FeedbackTone = "perfect" | "early" | "late" | "far" | "miss" | "good" | "info";

export interface FeedbackMessage {
  text: string;
  tone: FeedbackTone;
  serial: number;
}

/**
 * The current feedback message. `show` replaces the previous message and restarts the one
 * timer that clears it.
 */
export function useFeedbackMessage(): [FeedbackMessage | null, (text: string, tone: FeedbackTone, ms: number) => void] {
  const [message, setMessage] = useState<FeedbackMessage | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const serial = useRef(0);
  const show = useCallback((text: string, tone: FeedbackTone, ms: number) => {
    if (timer.current !== null) clearTimeout(timer.current);
    serial.current += 1;
    setMessage({ text, tone, serial: serial.current });
    timer.current = setTimeout(() => {
      timer.current = null;
      setMessage(null);
    }, ms);
  }, []);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  return [message, show];
}

export function HitFeedback({ text, tone }: { text: string; tone: FeedbackTone }) {
  const error = feedbackError(text);
  const detail = feedbackDetail(text);
  return (
    <div className={`vx-hit-feedback vx-hit-feedback--${tone}`}>
      <span className="vx-sr-only">{text}</span>
      <span className="vx-hit-feedback__title" aria-hidden="true">
        {feedbackTitle(text)}
      </span>
      {detail && (
        <span className="vx-hit-feedback__detail" aria-hidden="true">
          {detail}
        </span>
      )}
      {error !== null && (
        <span className="vx-meter" aria-hidden="true">
          <span className="vx-meter__end">{FEEDBACK_EARLY}</span>
          <span className="vx-meter__track">
            <span className="vx-meter__centre" />
            <span className="vx-meter__marker" style={{ left: `${meterPosition(error)}%` }} />
          </span>
          <span className="vx-meter__end">{FEEDBACK_LATE}</span>
        </span>
      )}
    </div>
  );
}
