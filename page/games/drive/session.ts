// One round of the drive game: lane motion, taps, and the judging of every coin and barrier
// into a trial as the run clock passes its arrival. No clock of its own: the screen feeds it
// run milliseconds (0 = start of the round, paused time left out).
import { isRapid, travelTimeMs, type DriveConfig } from "./config";
import { roadDistance, timeAtDistance } from "./road";
import { buildDriveSchedule, goodLane, type DriveTarget } from "./schedule";
import type { DriveTrial } from "./stats";

export type Hand = "left" | "right";

/** The input a tap came from: a wrist sensor, the screen, or a key (keyboard, pedal, wireless button). */
export type DriveInputSource = "wrist" | "screen" | "keyboard";

export interface DriveAction {
  at: number;
  hand: Hand;
  car: number;
  fromLane: number;
  toLane: number;
  source: DriveInputSource;
  latencyMs?: number;
  deviceName?: string;
}

export interface SensorDetails {
  latencyMs?: number;
  deviceName?: string;
}

interface ShownRecord {
  at: number;
  lane: number;
  requiredChange: boolean;
}

export interface DriveSnapshot {
  elapsedMs: number;
  lanes: [number, number];
  targets: DriveTarget[];
  trials: DriveTrial[];
  resolved: DriveTrial[];
}

export interface DriveSessionDeps {
  randomId: () => string;
  isoNow: () => string;
}

const defaultDeps: DriveSessionDeps = {
  randomId: () => crypto.randomUUID(),
  isoNow: () => new Date().toISOString(),
};

export const LANE_CHANGE_MS = 150;
export const MAX_COLLISIONS = 3;

const finite = (t: unknown): t is number => typeof t === "number" && Number.isFinite(t);

export class DriveSession {
  readonly config: DriveConfig;
  readonly trials: DriveTrial[] = [];
  readonly lanes: [number, number] = [0, 0];
  readonly fromLanes: [number, number] = [0, 0];
  readonly changedAt: [number, number] = [-1000, -1000];
  cachedTargets: DriveTarget[] = [];
  cachedThroughMs = -1;
  resolvedCursor = 0;
  actions: DriveAction[] = [];
  readonly lastResolved: [number, number] = [0, 0];
  readonly shown = new Map<string, ShownRecord>();
  elapsedMs = 0;
  endedAtMs: number | undefined;
  endReason: "collisions" | "completed" | undefined;
  collisions = 0;
  totalTaps = 0;
  private byId = new Map<string, DriveTarget>();
  private readonly rapid: boolean;
  private readonly lengthMs: number;

  constructor(config: DriveConfig, private readonly deps: DriveSessionDeps = defaultDeps) {
    this.config = config;
    this.rapid = isRapid(config);
    this.lengthMs = config.durationSeconds > 0 ? config.durationSeconds * 1000 : Infinity;
  }

  /** The drawn lane of a car at time t: a 150 ms smoothstep from its previous lane. */
  laneAt(car: number, t: number): number {
    const c = car === 1 ? 1 : 0;
    const s = Math.min(1, Math.max(0, (t - this.changedAt[c]) / LANE_CHANGE_MS));
    return this.fromLanes[c] + (this.lanes[c] - this.fromLanes[c]) * s * s * (3 - 2 * s);
  }

  /** The screen draws a target with a signal: records when (and in which lane) it was first shown. */
  markCueShown(id: string, t: number): number | undefined {
    const seen = this.shown.get(id);
    if (seen) return seen.lane;
    const target = this.byId.get(id);
    if (!target || target.cueAtMs === undefined || !(target.cueAtMs <= t && t < target.arrivalMs)) return undefined;
    const current = this.lanes[target.car === 1 ? 1 : 0];
    if (this.config.task === "reaction" && !this.rapid) target.lane = 1 - current;
    this.shown.set(id, { at: t, lane: target.lane, requiredChange: current !== goodLane(target) });
    return target.lane;
  }

  /**
   * A tap from `source` (a wrist sensor when it came with sensor details, else the screen, unless
   * said); true when the lane changed as asked, false when the change waits for a signal,
   * undefined when ignored.
   */
  tap(hand: Hand, t: number, details?: SensorDetails, source: DriveInputSource = details ? "wrist" : "screen"): boolean | undefined {
    if (!finite(t) || t < 0 || this.endedAtMs !== undefined || t > this.lengthMs) return undefined;
    if (t > this.elapsedMs) {
      this.advance(t);
      if (this.endedAtMs !== undefined) return undefined;
    }
    const car = hand === "right" && this.config.mode === "dual" ? 1 : 0;
    if (t <= this.lastResolved[car] || t < this.changedAt[car]) return undefined;
    this.totalTaps += 1;
    const allowed = !((this.config.task === "reaction" || this.rapid) && !this.signalShown(car, t));
    const single = this.config.mode === "single" || this.config.mode === "dual";
    const next = single ? 1 - this.lanes[car] : hand === "left" ? 0 : 1;
    const fromLane = this.laneAt(car, t);
    if (allowed) {
      this.fromLanes[car] = fromLane;
      this.changedAt[car] = t;
      this.lanes[car] = next;
    }
    const action: DriveAction = { at: t, hand, car, fromLane, toLane: this.lanes[car], source };
    if (details?.latencyMs !== undefined) action.latencyMs = details.latencyMs;
    if (details?.deviceName !== undefined) action.deviceName = details.deviceName;
    this.actions.push(action);
    return allowed;
  }

  private signalShown(car: number, t: number): boolean {
    for (let i = this.resolvedCursor; i < this.cachedTargets.length; i += 1) {
      const target = this.cachedTargets[i]!;
      if (target.car !== car || target.arrivalMs <= t) continue;
      const seen = this.shown.get(target.id);
      if (seen && seen.at <= t) return true;
    }
    return false;
  }

  /** The first target not judged yet (for automated checks), if the cache holds one. */
  nextTarget(): DriveTarget | undefined {
    return this.cachedTargets[this.resolvedCursor];
  }

  advance(t: number): DriveSnapshot {
    const resolved: DriveTrial[] = [];
    if (finite(t)) this.step(t, resolved);
    return this.snapshot(resolved);
  }

  private step(t: number, resolved: DriveTrial[]): void {
    let now = this.endedAtMs ?? Math.max(this.elapsedMs, Math.min(t, this.lengthMs));
    this.elapsedMs = now;
    this.refreshCache(now);
    while (this.endedAtMs === undefined && this.resolvedCursor < this.cachedTargets.length) {
      const target = this.cachedTargets[this.resolvedCursor]!;
      if (target.arrivalMs > now) break;
      this.resolvedCursor += 1;
      const trial = this.judge(target);
      this.trials.push(trial);
      resolved.push(trial);
      if (trial.collision) {
        this.collisions += 1;
        if (this.collisions >= MAX_COLLISIONS) {
          this.endedAtMs = target.arrivalMs;
          this.endReason = "collisions";
          now = target.arrivalMs;
          this.elapsedMs = now;
        }
      }
    }
    if (this.endedAtMs === undefined && now >= this.lengthMs) {
      this.endedAtMs = now;
      this.endReason = "completed";
    }
    this.actions = this.actions.filter((a) => a.at > this.lastResolved[a.car === 1 ? 1 : 0]);
  }

  private refreshCache(now: number): void {
    const ahead =
      this.config.task === "free" ? timeAtDistance(this.config, roadDistance(this.config, now) + 1) : now + travelTimeMs(this.config);
    if (!(ahead > this.cachedThroughMs)) return;
    this.cachedThroughMs = Math.ceil(ahead / 1000) * 1000;
    this.cachedTargets = buildDriveSchedule(this.config, this.cachedThroughMs);
    this.byId = new Map(this.cachedTargets.map((target) => [target.id, target]));
    for (const [id, seen] of this.shown) {
      const target = this.byId.get(id);
      if (target) target.lane = seen.lane;
    }
  }

  private judge(target: DriveTarget): DriveTrial {
    const { task, toleranceMs } = this.config;
    const rapid = this.rapid;
    const car = target.car === 1 ? 1 : 0;
    const good = goodLane(target);
    const taps = this.actions.filter((a) => a.car === car && a.at > this.lastResolved[car] && a.at <= target.arrivalMs);
    const seen = this.shown.get(target.id);
    const signalAt = seen?.at;
    const expected = task === "rhythm" ? (target.hitMs ?? target.arrivalMs) : target.arrivalMs;
    const afterSignal = signalAt === undefined ? [] : taps.filter((a) => a.at >= signalAt);
    const changed = (a: DriveAction) => Math.abs(a.fromLane - a.toLane) > 0.4;
    const timed = (rapid ? afterSignal : taps).filter(
      (a) => Math.abs(a.at - expected) <= toleranceMs && a.toLane === good && changed(a),
    );
    const response = task === "reaction" ? afterSignal[0] : task === "rhythm" ? (timed[0] ?? taps[taps.length - 1]) : taps[taps.length - 1];
    const drawn = this.laneAt(car, target.arrivalMs);
    const laneCorrect = target.kind === "coin" ? Math.abs(drawn - target.lane) < 0.4 : Math.abs(drawn - target.lane) >= 0.55;
    const requiredChange = task !== "free" && (!rapid || seen?.requiredChange !== false);
    const reactionApplicable = task === "reaction" && requiredChange && signalAt !== undefined && response !== undefined;
    const reaction = reactionApplicable ? response!.at - signalAt! : 0;
    const timingApplicable = task === "rhythm" && requiredChange;

    let correct: boolean;
    if (!laneCorrect) correct = false;
    else if (task === "free") correct = !rapid || seen !== undefined;
    else {
      const held = rapid && seen !== undefined && !requiredChange && taps.length === 0;
      const onBeat = timingApplicable && timed.length === 1 && (!rapid || taps.length === 1);
      const reacted =
        reactionApplicable &&
        response!.toLane === good &&
        changed(response!) &&
        reaction >= 100 &&
        (!rapid || (taps.length === 1 && reaction <= 300));
      correct = held || onBeat || reacted;
    }

    const timingError = task === "rhythm" && response ? response.at - expected : 0;
    let responseKind: string;
    if (correct) responseKind = response ? "hit" : "held";
    else if (taps.length === 0) responseKind = "miss";
    else if (task === "reaction" && (signalAt === undefined || !response || (reactionApplicable && reaction < 100))) responseKind = "premature";
    else if (rapid && task === "reaction" && reaction > 300) responseKind = "late";
    else if (task === "rhythm" && Math.abs(timingError) > toleranceMs) responseKind = timingError < 0 ? "early" : "late";
    else if (timed.length > 1 || afterSignal.length > 1) responseKind = "duplicate";
    else responseKind = "wrongLane";

    this.lastResolved[car] = target.arrivalMs;
    const trial: DriveTrial = {
      id: this.deps.randomId(),
      expectedAtMs: expected,
      tapAtMs: response ? response.at : target.arrivalMs,
      timingErrorMs: Math.round(timingError),
      correct,
      reactionTimeMs: Math.round(reaction),
      answeredAt: this.deps.isoNow(),
      inputSource: response ? response.source : "none",
      car,
      targetKind: target.kind,
      decisionCorrect: correct,
      tapCount: taps.length,
      held: !response,
      simultaneous: target.simultaneous,
      driveTask: task,
      laneCorrect,
      collision: target.kind === "barrier" && !laneCorrect,
      requiredChange,
      reactionApplicable,
      timingApplicable,
      responseKind,
    };
    if (response?.latencyMs !== undefined) trial.inputLatencyMs = response.latencyMs;
    if (response?.deviceName !== undefined) trial.inputDeviceName = response.deviceName;
    if (response) trial.hand = response.hand;
    if (signalAt !== undefined) trial.stimulusAtMs = signalAt;
    return trial;
  }

  /** The round as it stands, without moving its clock. */
  snapshot(resolved: DriveTrial[] = []): DriveSnapshot {
    const now = this.elapsedMs;
    const here = roadDistance(this.config, now);
    const targets: DriveTarget[] = [];
    for (let i = this.resolvedCursor; i < this.cachedTargets.length; i += 1) {
      const target = this.cachedTargets[i]!;
      if (target.arrivalMs <= now) continue;
      const visible = target.cueAtMs === undefined ? roadDistance(this.config, target.arrivalMs) - here <= 1 : now >= target.cueAtMs;
      if (visible) targets.push(target);
    }
    return { elapsedMs: now, lanes: [this.laneAt(0, now), this.laneAt(1, now)], targets, trials: this.trials, resolved };
  }
}
