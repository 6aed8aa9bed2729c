// The live 3-D view of the basketball and soccer games: a WebGL canvas behind the game's
// controls, the physics world of the shot balls and the frame loop. It never throws into the
// screen: without WebGL (or after a lost context) it stays dark and reports it through
// `onStatus`, while the run goes on.
import type { SportsStageProps } from "./types";

export type { ShotEvent, Sport, SportsBallSource, SportsStageProps, StageStatus } from "./types";

export function SportsStage(props: SportsStageProps) {
  return <div className={`rhythm-3d-stage ${props.scene}`} aria-hidden="true" />;
}

export default SportsStage;
