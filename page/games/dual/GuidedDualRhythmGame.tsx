// Guided two-hand practice: watch the demonstration, play the left hand, the right hand,
// then both, with a card between runs that reviews the last one. Every run is a fresh play
// screen; all their events are saved together as one game.
import { useEffect, useRef, useState } from "react";
import type { DualTrial } from "../../shell/records";
import { DualRhythmGame, type DualRhythmGameProps } from "./DualRhythmGame";
import { dualPatternForCycle, dualPatternGrid, GUIDED_STAGES, guidedReviewMessage, guidedStageBeats, normalizeDualConfig, noteValue, type GuidedStage } from "./patterns";
import { RhythmHandIcon } from "./RhythmHandIcon";
import * as T from "./texts";
import "./dual.css";

export type GuidedDualRhythmGameProps = Omit<DualRhythmGameProps, "guideStage" | "guideRound">;

type Screen = "intro" | "playing" | "review";

interface Card {
  heading: string;
  message: string;
  primary: string;
  next: GuidedStage | "finish";
  repeat: string | null;
}

const NEXT_STAGE: Record<GuidedStage, GuidedStage | "finish"> = { demo: "left", left: "right", right: "both", both: "finish" };

function cardOf(screen: Screen, stage: GuidedStage, review: string): Card {
  if (screen === "intro") return { heading: T.INTRO_HEADING, message: T.INTRO_MESSAGE, primary: T.START_DEMO, next: "demo", repeat: null };
  switch (stage) {
    case "demo":
      return { heading: T.AFTER_DEMO_HEADING, message: T.AFTER_DEMO_MESSAGE, primary: T.START_LEFT, next: "left", repeat: T.WATCH_AGAIN };
    case "left":
      return { heading: T.AFTER_LEFT_HEADING, message: review, primary: T.START_RIGHT, next: NEXT_STAGE.left, repeat: T.PRACTICE_AGAIN };
    case "right":
      return { heading: T.AFTER_RIGHT_HEADING, message: review, primary: T.START_BOTH, next: NEXT_STAGE.right, repeat: T.PRACTICE_AGAIN };
    default:
      return { heading: T.AFTER_BOTH_HEADING, message: review, primary: T.FINISH_PRACTICE, next: "finish", repeat: T.PRACTICE_AGAIN };
  }
}

export function GuidedDualRhythmGame(props: GuidedDualRhythmGameProps) {
  const { bpm, cancel, finish } = props;
  const config = normalizeDualConfig(props.config);
  const [stage, setStage] = useState<GuidedStage>("demo");
  const [screen, setScreen] = useState<Screen>("intro");
  const [run, setRun] = useState(0);
  const [lastEvents, setLastEvents] = useState<DualTrial[]>([]);
  const all = useRef<DualTrial[]>([]);
  const [collected, setCollected] = useState(0);
  const startedAt = useRef<string | null>(null);
  const takenRun = useRef(0);
  const finished = useRef(false);
  const primaryRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (screen !== "playing") primaryRef.current?.focus();
  }, [screen, run]);

  const startStage = (next: GuidedStage) => {
    startedAt.current ??= props.deps?.isoNow?.() ?? new Date().toISOString();
    setStage(next);
    setRun((n) => n + 1);
    setScreen("playing");
  };

  const finishPractice = () => {
    if (finished.current) return;
    finished.current = true;
    if (all.current.length > 0) finish([...all.current], startedAt.current ?? new Date().toISOString());
    else cancel();
  };

  const runEnded = (events: DualTrial[]) => {
    if (takenRun.current === run) return;
    takenRun.current = run;
    all.current = [...all.current, ...events];
    setCollected(all.current.length);
    setLastEvents(events);
    setScreen("review");
  };

  if (screen === "playing") {
    const seconds = (guidedStageBeats(config, stage) * 60) / bpm;
    return (
      <DualRhythmGame
        key={run}
        {...props}
        config={config}
        durationSeconds={seconds}
        guideStage={stage}
        guideRound={run}
        finish={(events) => runEnded(events)}
        cancel={() => runEnded([])}
      />
    );
  }

  const card = cardOf(screen, stage, guidedReviewMessage(lastEvents as never));
  const current = screen === "intro" ? "demo" : stage;
  const currentIndex = GUIDED_STAGES.indexOf(current);
  const primary = () => (card.next === "finish" ? finishPractice() : startStage(card.next));
  const pattern = dualPatternForCycle(config, 0);
  const grid = dualPatternGrid(config);

  return (
    <div className="vx-dual-guide">
      <header className="vx-dual-guide__top">
        <button type="button" className="vx-button" onClick={finishPractice}>
          {collected > 0 ? T.EXIT_SAVE : T.BACK_TO_SETTINGS}
        </button>
        <h1 className="vx-dual-guide__title">{T.GUIDED_TITLE}</h1>
        <span className="vx-dual-guide__tempo">{T.GUIDED_TEMPO(bpm)}</span>
      </header>
      <ol className="vx-dual-guide__progress" aria-label={T.GUIDED_PROGRESS}>
        {GUIDED_STAGES.map((s, i) => (
          <li key={s} aria-current={i === currentIndex ? "step" : undefined} data-state={i < currentIndex ? "done" : undefined}>
            {T.STAGE_LABELS[s]}
          </li>
        ))}
      </ol>
      <section className="vx-dual-guide__card">
        <div className="vx-dual-guide__hands">
          <RhythmHandIcon hand="left" />
          <RhythmHandIcon hand="right" />
        </div>
        <div role="status">
          <h2>{card.heading}</h2>
          <p>{card.message}</p>
        </div>
        <div className="vx-dual-guide__actions">
          {card.repeat && (
            <button type="button" className="vx-button" onClick={() => startStage(stage)}>
              {card.repeat}
            </button>
          )}
          <button ref={primaryRef} type="button" className="vx-button vx-button--primary" onClick={primary}>
            {card.primary + T.ARROW}
          </button>
        </div>
        {screen === "intro" && (
          <details className="vx-dual-guide__explainer">
            <summary>{T.EXPLAINER}</summary>
            <p>
              {config.mode === "notation"
                ? T.EXPLAINER_NOTES(noteValue(config.leftNote).label, noteValue(config.rightNote).label)
                : pattern.label}
            </p>
            <div className="vx-dual-guide__grid" role="group" aria-label={T.GRID_LABEL} style={{ gridTemplateColumns: `repeat(${grid.length}, 1fr)` }}>
              {grid.map((hands, i) => (
                <div className="vx-dual-guide__cell" key={i}>
                  <small>{i + 1}</small>
                  <span>{hands.length === 2 ? T.GRID_BOTH : hands[0] === "left" ? T.GRID_LEFT : hands[0] === "right" ? T.GRID_RIGHT : T.GRID_NONE}</span>
                </div>
              ))}
            </div>
          </details>
        )}
      </section>
    </div>
  );
}
