// Beat-vanish: tap along with the clicks, then keep the beat through the silent beats.
// Only the silent beats' trials are handed on; the beats with clicks are practice.
import { useCallback, useMemo, useRef } from "react";
import type { BeatTrial } from "../../rhythm/engine";
import type { FeedbackTone } from "../../play/HitFeedback";
import { BeatTrainingScreen, type BeatRunProps } from "./BeatTrainingScreen";
import { beatVanishFeedback, EXTRA_FEEDBACK_MS, PHASE_FEEDBACK_MS, VANISH_FEEDBACK_MS } from "./feedback";
import { BEAT_VANISH_TITLE, VANISH_CUE, VANISH_EXTRA_TAP } from "./texts";
import { cycleOf, endsCycle, isSilentBeat, phaseSummary } from "./vanish";

/** Beat index of each trial, from expected times and the interval, anchored on the first trial. */
export function indexTrials(trials: readonly BeatTrial[], intervalMs: number, anchor?: { expectedAtMs: number; index: number }) {
  const ordered = [...trials].sort((a, b) => a.expectedAtMs - b.expectedAtMs);
  const base = anchor ?? (ordered[0] ? { expectedAtMs: ordered[0].expectedAtMs, index: 0 } : undefined);
  return ordered.map((trial, position) => ({
    trial,
    index: base ? base.index + Math.round((trial.expectedAtMs - base.expectedAtMs) / intervalMs) : position,
  }));
}

export function BeatVanishTraining(props: BeatRunProps) {
  const { startLevel, bpm, finish } = props;
  const intervalMs = 60000 / bpm;
  // A judged beat whose index the engine told us anchors the trials' indices.
  const anchor = useRef<{ expectedAtMs: number; index: number } | undefined>(undefined);
  const summarised = useRef(new Set<number>());

  const silentBeat = useCallback((index: number) => isSilentBeat(index, startLevel), [startLevel]);
  const silentNow = useCallback(
    (position: number) => isSilentBeat(Math.max(0, Math.round(position)), startLevel),
    [startLevel],
  );

  const onTrials = useCallback(
    (trials: readonly BeatTrial[], show: (text: string, tone: FeedbackTone, ms: number) => void) => {
      const indexed = indexTrials(trials, intervalMs, anchor.current);
      const newest = indexed[indexed.length - 1];
      if (!newest || !isSilentBeat(newest.index, startLevel) || !endsCycle(newest.index, startLevel)) return;
      const cycle = cycleOf(newest.index, startLevel);
      if (summarised.current.has(cycle)) return;
      summarised.current.add(cycle);
      const phase = indexed
        .filter((t) => cycleOf(t.index, startLevel) === cycle && isSilentBeat(t.index, startLevel))
        .map((t) => t.trial);
      const summary = phaseSummary(phase);
      show(summary.text, summary.good ? "good" : "info", PHASE_FEEDBACK_MS);
    },
    [intervalMs, startLevel],
  );

  const finishSilent = useCallback(
    (trials: BeatTrial[], startedAt: string) => {
      const kept = indexTrials(trials, intervalMs, anchor.current)
        .filter((t) => isSilentBeat(t.index, startLevel))
        .map((t) => t.trial);
      finish(kept, startedAt);
    },
    [finish, intervalMs, startLevel],
  );

  const noteAnchor = useMemo(
    () => (index: number, expectedAt: number) => {
      anchor.current ??= { expectedAtMs: Math.round(expectedAt), index };
    },
    [],
  );

  return (
    <BeatTrainingScreen
      {...props}
      finish={finishSilent}
      title={BEAT_VANISH_TITLE}
      silentBeat={silentBeat}
      silentNow={silentNow}
      silentCue={VANISH_CUE}
      onTrials={onTrials}
      onHit={(hit, show) => {
        noteAnchor(hit.index, hit.expectedAt);
        if (isSilentBeat(hit.index, startLevel)) return;
        const feedback = beatVanishFeedback(hit);
        show(feedback.text, feedback.tone, VANISH_FEEDBACK_MS);
      }}
      onExtraTap={(show) => show(VANISH_EXTRA_TAP, "miss", EXTRA_FEEDBACK_MS)}
    />
  );
}
