// The fruit game: fruits fly up to the beat and fall back at the half beat; a tap on the beat
// slices them. The formation grows with the combo.
import { useMemo, useState, type CSSProperties } from "react";
import { Countdown } from "../../play/Countdown";
import { BeatTrack } from "../engine/BeatTrack";
import { EngineGameShell, type BeatRunProps } from "../engine/EngineGameShell";
import { EXTRA_FEEDBACK_MS, hitTone, shownAsHit } from "../engine/feedback";
import { EXTRA_TAP, MISSED_BEAT } from "../engine/texts";
import { FRUIT_HIT_MS, FRUIT_MISSED_MS, fruitHitText } from "./feedback";
import { fruitFormation, layerZIndex, type FruitFrame } from "./formation";
import { FRUITS, sheetCell } from "./fruits";
import { FRUIT_SLICED_SHEET, FRUIT_WHOLE_SHEET } from "./sheets";
import { FRUIT_COUNTDOWN_TITLE, FRUIT_PLAY_AREA, FRUIT_TRACK } from "./texts";
import "./fruit.css";

const PARTICLES = Array.from({ length: 22 }, (_, i) => {
  const angle = (i / 22) * Math.PI * 2 + (i % 3) * 0.2;
  const reach = 60 + ((i * 37) % 70);
  return { dx: Math.cos(angle) * reach, dy: Math.sin(angle) * reach * 0.7, hue: (i * 47) % 60 };
});

export function FruitTraining(props: BeatRunProps) {
  const [sliced, setSliced] = useState<ReadonlySet<number>>(() => new Set());
  const [slashes, setSlashes] = useState(0);
  const [flashes, setFlashes] = useState(0);
  return (
    <EngineGameShell
      {...props}
      headerCounters
      countdown={(value) => <Countdown title={FRUIT_COUNTDOWN_TITLE} value={value} />}
      onHit={(hit, feedback) => {
        // A tap the record keeps as incorrect slashes, but slices nothing.
        if (shownAsHit(hit, props.startLevel)) setSliced((set) => new Set(set).add(hit.index));
        setSlashes((n) => n + 1);
        if (hit.kind === "perfect") setFlashes((n) => n + 1);
        feedback.show(fruitHitText(hit), hitTone(hit, props.startLevel), FRUIT_HIT_MS);
      }}
      onMissedBeat={(_beat, feedback) => feedback.show(MISSED_BEAT, "miss", FRUIT_MISSED_MS)}
      onExtraTap={(feedback) => {
        setSlashes((n) => n + 1);
        feedback.show(EXTRA_TAP, "miss", EXTRA_FEEDBACK_MS);
      }}
    >
      {({ engine, playArea, tapControl, feedbackNode, header, pauseOverlay }) => (
        <div
          className={`vx-engine-game vx-fruit-game${engine.combo >= 2 ? " combo-active" : ""}`}
          style={{ ["--vx-fruit-glow" as string]: String((Math.min(engine.combo, 10) / 10) * 0.65) }}
        >
          {header}
          <FruitStage beat={engine.beat} phase={engine.phase} combo={engine.combo} sliced={sliced} slashes={slashes} flashes={flashes} handlers={playArea} />
          <div className="vx-engine-game__feedback vx-fruit-game__feedback" aria-live="polite">
            {feedbackNode}
          </div>
          <BeatTrack label={FRUIT_TRACK} engine={engine} handlers={tapControl} />
          {pauseOverlay}
        </div>
      )}
    </EngineGameShell>
  );
}

interface FruitStageProps {
  beat: number;
  phase: number;
  combo: number;
  sliced: ReadonlySet<number>;
  slashes: number;
  flashes: number;
  handlers: Parameters<typeof BeatTrack>[0]["handlers"];
}

function FruitStage({ beat, phase, combo, sliced, slashes, flashes, handlers }: FruitStageProps) {
  const frames = useMemo(() => fruitFormation(beat, phase, combo, sliced), [beat, phase, combo, sliced]);
  return (
    <section className="vx-fruit-stage" aria-label={FRUIT_PLAY_AREA} {...handlers}>
      <div className="vx-fruit-stage__glow" aria-hidden="true" />
      {frames.map((frame) => (
        <FruitSprite key={`${frame.index}-${frame.member}`} frame={frame} />
      ))}
      {slashes > 0 && (
        <div key={`slash-${slashes}`} className="vx-fruit-slash" aria-hidden="true">
          <span className="vx-fruit-slash__blade" />
          {PARTICLES.map((p, i) => (
            <span
              key={i}
              className="vx-fruit-slash__juice"
              style={{ ["--dx" as string]: `${p.dx}px`, ["--dy" as string]: `${p.dy}px`, ["--hue" as string]: String(p.hue) } as CSSProperties}
            />
          ))}
        </div>
      )}
      {flashes > 0 && <div key={`flash-${flashes}`} className="vx-fruit-flash" aria-hidden="true" />}
    </section>
  );
}

function FruitSprite({ frame }: { frame: FruitFrame }) {
  const cell = sheetCell(FRUITS.indexOf(frame.kind));
  const style: CSSProperties = {
    left: `${frame.x}%`,
    top: `${frame.y}%`,
    zIndex: layerZIndex(frame.layer),
    transform: `translate(-50%, -50%) rotate(${frame.rotation}deg) scale(${frame.scale})`,
  };
  const picture: CSSProperties = {
    backgroundImage: `url("${frame.sliced ? FRUIT_SLICED_SHEET : FRUIT_WHOLE_SHEET}")`,
    backgroundPosition: `${cell.column * 25}% ${cell.row * (100 / 3)}%`,
  };
  return (
    <div className={`vx-fruit vx-fruit--layer${Math.min(frame.layer, 2)}`} style={style} aria-hidden="true">
      <div key={frame.sliced ? "sliced" : "whole"} className={frame.sliced ? "vx-fruit__picture vx-fruit__picture--sliced" : "vx-fruit__picture"} style={picture} />
    </div>
  );
}
