// Public types of the sports 3-D stage: what the sports game screen hands to the stage and
// what the stage reports back. No three.js or cannon-es at run time here (type imports only),
// so the screen can use these types without pulling the 3-D chunks in.
import type { Group } from "three";
import type { Grade } from "../../../rhythm/judging";

export type Sport = "basketball" | "soccer";

/** One judged tap turned into a shot; the stage spawns one ball per `id`. */
export interface ShotEvent {
  id: string;
  kind: Grade;
  /** Tap time minus beat time in ms; negative is early. */
  error: number;
  absError: number;
  /** Perfect window of the run's level (80 when absent). */
  perfectWindow?: number;
  /** Correct window of the run's level (150 when absent). */
  correctWindow?: number;
  /** Beat interval, 60000 / tempo (600 when absent). */
  intervalMs?: number;
}

/**
 * What the stage can show. "unavailable": WebGL could not be set up (or the stage broke);
 * "lost": the WebGL context was lost after start. In both the stage stays dark and the run
 * goes on: the stage never throws into the screen.
 */
export type StageStatus =
  | { state: "starting" }
  | { state: "running" }
  | { state: "unavailable"; reason: string }
  | { state: "lost" };

/**
 * Where the balls come from (the ball model module implements it). `createSportsBall` returns
 * an outer group whose `userData.ballMesh` is the ball holder (placeholder sphere, later the
 * model clone) and whose `userData.shadowMesh` is the contact shadow disc. The shadow's
 * material belongs to the ball (the stage releases it with the ball); geometries and the
 * ball's other materials are shared caches that the stage never changes (it fades clones).
 */
export interface SportsBallSource {
  createSportsBall(kind: Sport, radius: number): Group;
  /** Settles when the kind's model has loaded or failed; never rejects. */
  whenBallModelReady(kind: Sport): Promise<unknown>;
  preloadBallModels(): void;
}

export interface SportsStageProps {
  scene: Sport;
  /** Shot events, newest last (the screen keeps the last 16). */
  events: readonly ShotEvent[];
  combo: number;
  paused: boolean;
  onBasketballScore?: () => void;
  onSoccerCenterScore?: () => void;
  /**
   * Told once the stage is warm (its renderer judged, its programs compiled): nothing should
   * be played or judged on it before. A stage without WebGL reports "unavailable" instead.
   */
  onWarm?: () => void;
  /** Told whenever the stage's status changes; optional. */
  onStatus?: (status: StageStatus) => void;
  /** Ball factory; plain coloured spheres when absent. */
  balls?: SportsBallSource;
}
