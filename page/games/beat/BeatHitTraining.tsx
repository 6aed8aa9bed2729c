// Beat-hit: tap as the ball passes the golden target on the beat.
import { BeatTrainingScreen, type BeatRunProps } from "./BeatTrainingScreen";
import { beatHitFeedback, EXTRA_FEEDBACK_MS, HIT_FEEDBACK_MS, MISSED_FEEDBACK_MS } from "./feedback";
import { BEAT_HIT_TITLE, EXTRA_TAP, MISSED_BEAT } from "./texts";

export function BeatHitTraining(props: BeatRunProps) {
  return (
    <BeatTrainingScreen
      {...props}
      title={BEAT_HIT_TITLE}
      onHit={(hit, show) => {
        const feedback = beatHitFeedback(hit);
        show(feedback.text, feedback.tone, HIT_FEEDBACK_MS);
      }}
      onMissedBeat={(_beat, show) => show(MISSED_BEAT, "miss", MISSED_FEEDBACK_MS)}
      onExtraTap={(show) => show(EXTRA_TAP, "miss", EXTRA_FEEDBACK_MS)}
    />
  );
}
