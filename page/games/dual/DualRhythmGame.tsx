// The two-hand play screen: notes fall down a lane per hand to the strike line while the
// drum strokes play on the audio clock; strikes come from the screen buttons, keys, pedals,
// the wireless button and a wrist sensor per hand. The screen renders only when something
// it shows changes (a note enters or leaves a lane, a grade, a counter, the next strike);
// the notes' fall and the palms' lift move on every frame without rendering.
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
} from "react";
import { compensateTapTime, eventTimeToPerformanceMs } from "../../rhythm/compensation";
import { ComboMilestone } from "../../rhythm/ComboMilestone";
import { keyLabel, loadDualKeyBindings, loadPedalBindings } from "../../rhythm/keys";
import { useKeyboardTapInput } from "../../rhythm/useKeyboardTapInput";
import { BeatCounter } from "../../play/BeatCounter";
import { ScreenTapGate } from "../beat/screenTap";
import type { DualTrial } from "../../shell/records";
import { browserAudioDeps } from "./audio";
import {
  frameDisplay,
  laneDisplay,
  noteHeight,
  noteTopPercent,
  PALM_LIFT_PX,
  sameValues,
  stripOffsetPercent,
  type FrameDisplay,
} from "./display";
import { HANDS, normalizeDualConfig, noteValue, type DualRhythmConfig, type DualTarget, type GuidedStage, type Hand } from "./patterns";
import type { DualRound, HandFeedback, NoteGrade } from "./round";
import { RhythmHandIcon } from "./RhythmHandIcon";
import { browserGameDeps, DualGameSession, LEAD_IN_BEATS, type GameDeps, type GameView } from "./session";
import { useDualWristTaps } from "./wristTaps";
import * as T from "./texts";
import "./dual.css";

export interface DualRhythmGameProps {
  startLevel: number;
  bpm: number;
  /** Seconds; 0 or less = unlimited (ignored in a guided stage). */
  durationSeconds: number;
  /** Per cent, 0 to 300. */
  effectsVolume: number;
  config: DualRhythmConfig;
  cancel: () => void;
  finish: (events: DualTrial[], startedAt: string) => void;
  guideStage?: GuidedStage;
  guideRound?: number;
  /** Stand-ins for the audio context, clocks and frames (tests). */
  deps?: Partial<GameDeps>;
}

const IDLE_VIEW: GameView = { started: false, audioFailed: false, finished: false, combo: 0, feedback: { left: null, right: null }, judged: 0 };
const noSubscribe = () => () => {};

/**
 * Reads a session's position for the screen: the display of one position is worked out
 * once however many parts of the screen ask for it in a frame.
 */
class FrameReader {
  private at = NaN;
  private shownRound: DualRound | null = null;
  private cached: FrameDisplay | null = null;

  constructor(
    readonly session: DualGameSession | null,
    readonly lookAhead: number,
    readonly demo: boolean,
  ) {}

  subscribe = (listener: () => void): (() => void) => (this.session ? this.session.subscribe(listener) : () => {});

  get round(): DualRound | null {
    return this.session?.round ?? null;
  }

  display(): FrameDisplay {
    const position = this.session?.position ?? -LEAD_IN_BEATS;
    const round = this.round;
    if (!this.cached || position !== this.at || round !== this.shownRound) {
      this.cached = frameDisplay(round, position, this.demo);
      this.at = position;
      this.shownRound = round;
    }
    return this.cached;
  }
}

/** A flat selection of the frame display that re-renders its component only when its values change. */
function useFrameValue<T extends object>(reader: FrameReader, select: (frame: FrameDisplay) => T): T {
  const last = useRef<T | null>(null);
  const snapshot = () => {
    const next = select(reader.display());
    if (last.current && sameValues(last.current, next)) return last.current;
    last.current = next;
    return next;
  };
  return useSyncExternalStore(reader.subscribe, snapshot);
}

/** Starts a session for the settings' values (not for a new object with the same values). */
function useDualSession(props: DualRhythmGameProps): DualGameSession | null {
  const latest = useRef(props);
  latest.current = props;
  const config = useMemo(() => normalizeDualConfig(props.config), [props.config]);
  const key = JSON.stringify([config, props.startLevel, props.bpm, props.durationSeconds, props.effectsVolume, props.guideStage ?? null, props.guideRound ?? 1]);
  const [session, setSession] = useState<DualGameSession | null>(null);
  useEffect(() => {
    const p = latest.current;
    const deps: GameDeps = { ...browserGameDeps(browserAudioDeps()), ...p.deps };
    const next = new DualGameSession(
      {
        startLevel: p.startLevel,
        bpm: p.bpm,
        durationSeconds: p.durationSeconds,
        effectsVolume: p.effectsVolume,
        config: JSON.parse(key)[0] as DualRhythmConfig,
        guideStage: p.guideStage,
        guideRound: p.guideRound,
      },
      deps,
      (end) => {
        if (end.kind === "finish") latest.current.finish(end.events, end.startedAt);
        else latest.current.cancel();
      },
    );
    setSession(next);
    void next.start();
    return () => next.stop();
  }, [key]);
  return session;
}

function nextStrikeLabel(hands: readonly Hand[]): string {
  if (hands.length === 0) return T.NEXT_DONE;
  if (hands.length === 2) return T.NEXT_BOTH;
  return hands[0] === "left" ? T.NEXT_LEFT : T.NEXT_RIGHT;
}

export function DualRhythmGame(props: DualRhythmGameProps) {
  const session = useDualSession(props);
  const view = useSyncExternalStore(session?.subscribe ?? noSubscribe, session?.getView ?? (() => IDLE_VIEW));
  const round = session?.round ?? null;
  const stage = props.guideStage;
  const guided = stage !== undefined;
  const demo = stage === "demo";
  const lookAhead = guided ? 2 : 4;
  const reader = useMemo(() => new FrameReader(session, lookAhead, demo), [session, lookAhead, demo]);
  const [bindings] = useState(() => ({ keys: loadDualKeyBindings(), pedals: loadPedalBindings() }));
  const gate = useRef(new ScreenTapGate());
  const now = () => (props.deps?.now ?? (() => performance.now()))();
  const strike = (hand: Hand, time: number, wrist?: { latencyMs: number; deviceId: string; deviceName?: string }) =>
    session?.tap(hand, time, wrist);

  useKeyboardTapInput({
    mode: "dual",
    eventTiming: true,
    enabled: !view.finished,
    onTap: (hand, time) => strike(hand, time ?? now()),
  });
  useDualWristTaps((tap) => strike(tap.hand, tap.arrivedAt - tap.latencyMs, tap));

  const activeHands = session?.activeHands ?? HANDS;
  const title = stage ? T.TITLES[stage] : T.TITLES.free;
  const instruction = stage === "demo" || stage === "left" || stage === "right" ? T.INSTRUCTIONS[stage] : T.INSTRUCTIONS.other;
  const exitLabel = stage === "demo" ? T.EXIT_DEMO : guided ? T.EXIT_STAGE : session?.unlimited ? T.EXIT_UNLIMITED : T.EXIT_TIMED;
  const disabled = view.audioFailed || view.finished;
  const config = round?.settings.config;

  const onPointerDown = (hand: Hand) => (event: PointerEvent<HTMLButtonElement>) => {
    if (!gate.current.pointerDown(event.button, event.isPrimary)) return;
    event.preventDefault();
    strike(hand, compensateTapTime(eventTimeToPerformanceMs(event), "screen"));
  };
  const onClick = (hand: Hand) => (event: MouseEvent<HTMLButtonElement>) => {
    if (gate.current.click(event.detail)) strike(hand, now());
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if ((event.key === " " || event.key === "Enter") && (event.repeat || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey)) {
      event.preventDefault();
    }
  };

  return (
    <div className="vx-dual" onKeyDown={onKeyDown}>
      <header className="vx-dual__top">
        <button type="button" className="vx-button" onClick={() => session?.exit()}>
          {exitLabel}
        </button>
        <h1 className="vx-dual__title">{title}</h1>
        <Counter reader={reader} total={session?.unlimited ? null : (round?.totalBeats ?? null)} />
      </header>
      <p className="vx-dual__instruction">{instruction}</p>
      <div className="vx-dual__status">
        <NextStrike reader={reader} />
        {!guided && (
          <div className="vx-dual__combo">
            {`${T.COMBO_LABEL} ${view.combo}`}
            <ComboMilestone combo={view.combo} />
          </div>
        )}
      </div>
      {view.audioFailed && (
        <p className="vx-dual__alert" role="alert">
          {T.AUDIO_FAILED}
        </p>
      )}
      <div className="vx-dual__lanes">
        {HANDS.map((hand) => {
          const label = config?.mode === "notation" ? noteValue(hand === "left" ? config.leftNote : config.rightNote) : null;
          return (
            <Lane
              key={hand}
              reader={reader}
              hand={hand}
              lookAhead={lookAhead}
              system={!activeHands.includes(hand)}
              label={label ? label.label : T.FOLLOW_DRUM}
              marks={!guided}
              judged={view.judged}
            />
          );
        })}
      </div>
      <div className="vx-dual__panels">
        {HANDS.map((hand) => {
          const pedal = bindings.pedals[hand];
          const keys = `${keyLabel(bindings.keys[hand])}${pedal ? `${T.KEY_PEDAL_SEPARATOR}${T.PEDAL_NAMES[hand]}` : ""}`;
          return (
            <Panel
              key={hand}
              reader={reader}
              hand={hand}
              keys={activeHands.includes(hand) ? keys : T.SYSTEM_PLAYS}
              feedback={guided ? undefined : view.feedback[hand]}
              disabled={disabled}
              onPointerDown={onPointerDown(hand)}
              onClick={onClick(hand)}
            />
          );
        })}
      </div>
    </div>
  );
}

function Counter({ reader, total }: { reader: FrameReader; total: number | null }) {
  const { done } = useFrameValue(reader, (frame) => ({ done: frame.beatsDone }));
  return <BeatCounter done={done} total={total} />;
}

function NextStrike({ reader }: { reader: FrameReader }) {
  const { leadIn, label } = useFrameValue(reader, (frame) => ({ leadIn: frame.leadIn, label: nextStrikeLabel(frame.next.hands) }));
  return (
    <h2 className="vx-dual__next" aria-live="polite">
      {leadIn > 0 ? (
        T.LEAD_IN(leadIn)
      ) : (
        <>
          <span className="vx-dual__next-label">{T.NEXT_STRIKE}</span>
          <span>{label}</span>
        </>
      )}
    </h2>
  );
}

interface LaneProps {
  reader: FrameReader;
  hand: Hand;
  lookAhead: number;
  system: boolean;
  label: string;
  marks: boolean;
  /** Changes whenever a grade does. */
  judged: number;
}

/**
 * One hand's lane. Its notes sit in a strip placed from a base beat; the strip is moved down
 * on every frame, so a note's top is 80 % - (beat - position) / look-ahead x 76 %.
 */
const Lane = memo(function Lane(props: LaneProps) {
  const { reader, hand, lookAhead, system, label, marks } = props;
  const lane = useFrameValue(reader, (frame) => laneDisplay(reader.round, hand, frame, lookAhead));
  const strip = useRef<HTMLDivElement>(null);
  const base = useRef(lane.base);
  const place = useCallback(() => {
    if (strip.current) strip.current.style.transform = `translateY(${stripOffsetPercent(reader.display().position, base.current, lookAhead)}%)`;
  }, [reader, lookAhead]);
  // After every render: the notes may have been placed from a new base.
  useLayoutEffect(() => {
    base.current = lane.base;
    place();
  });
  useLayoutEffect(() => reader.subscribe(place), [reader, place]);

  const round = reader.round;
  const notes = round ? round.handNotes(hand).slice(lane.from, lane.to) : [];
  const height = noteHeight(lookAhead, lane.notesPerBeat);
  return (
    <div className="vx-dual-lane" data-hand={hand}>
      <div className="vx-dual-lane__head">
        <strong>{T.HAND_NAMES[hand]}</strong>
        {system && <span className="vx-dual-lane__system">{T.SYSTEM_PLAYS}</span>}
        <span className="vx-dual-lane__note">{label}</span>
      </div>
      <div className="vx-dual-lane__track">
        <div className={`vx-dual-lane__line${lane.bothStrike ? " vx-dual-lane__line--both" : ""}`}>
          <span>{T.STRIKE_LINE}</span>
        </div>
        <div className="vx-dual-lane__strip" ref={strip}>
          {notes.map((note, k) => (
            <Note
              key={note.id}
              note={note}
              top={noteTopPercent(note.beatIndex, lane.base, lookAhead)}
              height={height}
              grade={reader.session?.gradeOf(note.id)}
              upcoming={note.beatIndex === lane.upcomingBeat}
              faint={lane.from + k >= lane.faintFrom}
              marks={marks}
            />
          ))}
        </div>
      </div>
    </div>
  );
});

interface PanelProps {
  reader: FrameReader;
  hand: Hand;
  /** The key label, or "系统示范" for a hand the system plays. */
  keys: string;
  /** The hand's last feedback (null before the first); undefined when none is shown. */
  feedback: HandFeedback | null | undefined;
  disabled: boolean;
  onPointerDown: (event: PointerEvent<HTMLButtonElement>) => void;
  onClick: (event: MouseEvent<HTMLButtonElement>) => void;
}

/** One hand's strike panel; its palm is lifted on every frame without rendering. */
function Panel(props: PanelProps) {
  const { reader, hand, keys, feedback, disabled } = props;
  const { ready, pulse } = useFrameValue(reader, (frame) => ({
    ready: frame.leadIn === 0 && frame.next.hands.includes(hand),
    pulse: frame.motions[hand].phase !== "strike" ? "" : frame.bothStrike ? "vx-dual-panel--pulse-both" : "vx-dual-panel--pulse",
  }));
  const palm = useRef<HTMLSpanElement>(null);
  const shown = useRef<number | null>(null);
  const lift = useCallback(() => {
    const element = palm.current;
    if (!element) return;
    const motion = reader.display().motions[hand];
    if (element.dataset.phase !== motion.phase) element.dataset.phase = motion.phase;
    if (shown.current !== motion.lift) {
      shown.current = motion.lift;
      element.dataset.lift = motion.lift.toFixed(3);
      element.style.transform = `translateY(${-PALM_LIFT_PX * motion.lift}px)`;
    }
  }, [reader, hand]);
  useLayoutEffect(lift);
  useLayoutEffect(() => reader.subscribe(lift), [reader, lift]);

  const classes = ["vx-dual-panel"];
  if (ready) classes.push("vx-dual-panel--ready");
  if (pulse) classes.push(pulse);
  return (
    <div className={classes.join(" ")} data-hand={hand}>
      <button
        type="button"
        className="vx-dual-strike"
        aria-label={T.PAD_NAME(hand)}
        disabled={disabled}
        onPointerDown={props.onPointerDown}
        onClick={props.onClick}
      >
        <span className="vx-dual-palm" ref={palm}>
          <RhythmHandIcon hand={hand} />
        </span>
        <span className="vx-dual-strike__name">{T.HAND_NAMES[hand]}</span>
        <span className="vx-dual-strike__keys">{keys}</span>
      </button>
      {feedback !== undefined && (
        <p className={`vx-dual-feedback vx-dual-feedback--${feedback?.kind ?? "none"}`} aria-live="polite">
          {feedback?.text ?? T.FEEDBACK_NONE}
        </p>
      )}
    </div>
  );
}

const Note = memo(function Note(props: {
  note: DualTarget;
  top: number;
  height: string;
  grade: NoteGrade | undefined;
  upcoming: boolean;
  faint: boolean;
  marks: boolean;
}) {
  const { note, top, height, grade, upcoming, faint, marks } = props;
  const classes = ["vx-dual-note"];
  if (grade) classes.push(`vx-dual-note--${grade}`);
  else if (upcoming) classes.push("vx-dual-note--upcoming");
  else if (faint) classes.push("vx-dual-note--faint");
  return (
    <div className={classes.join(" ")} style={{ top: `${top}%`, height }} data-note={note.id}>
      {marks && grade ? (grade === "miss" ? T.MARK_MISS : T.MARK_HIT) : null}
    </div>
  );
});
