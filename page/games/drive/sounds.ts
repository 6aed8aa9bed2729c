// The drive game's own sounds: a short 720 Hz click on the audio clock, and the tap, coin
// and crash effects played at once.
import { audioTimeAt, markBeatSound } from "../../rhythm/clock";
import { audioSeconds, pageMs } from "../../wexel/clocks";

export const CLICK_GAIN = 0.045;
export type DriveEffect = "tap" | "coin" | "crash";

const EFFECTS: Record<DriveEffect, { type: OscillatorType; from: number; to: number }> = {
  tap: { type: "sine", from: 340, to: 220 },
  coin: { type: "sine", from: 880, to: 1320 },
  crash: { type: "triangle", from: 110, to: 45 },
};

/** A click heard at performance time `at` (ms), never earlier than 5 ms from now on the audio clock. */
export function scheduleClick(context: AudioContext, at: number, gain: number, now: number): OscillatorNode {
  const time = Math.max(audioTimeAt(context, pageMs(at), pageMs(now)), context.currentTime + 0.005);
  markBeatSound(context, audioSeconds(time));
  const osc = context.createOscillator();
  const amp = context.createGain();
  osc.frequency.setValueAtTime(720, time);
  amp.gain.setValueAtTime(gain, time);
  amp.gain.exponentialRampToValueAtTime(0.001, time + 0.06);
  osc.connect(amp);
  amp.connect(context.destination);
  osc.start(time);
  osc.stop(time + 0.065);
  return osc;
}

/** One effect sound, only while the context runs. */
export function playEffect(context: AudioContext | null, effect: DriveEffect): void {
  if (!context || context.state !== "running") return;
  const spec = EFFECTS[effect];
  const time = context.currentTime;
  try {
    const osc = context.createOscillator();
    const amp = context.createGain();
    osc.type = spec.type;
    osc.frequency.setValueAtTime(spec.from, time);
    osc.frequency.exponentialRampToValueAtTime(spec.to, time + 0.1);
    amp.gain.setValueAtTime(0.04, time);
    amp.gain.exponentialRampToValueAtTime(0.001, time + 0.15);
    osc.connect(amp);
    amp.connect(context.destination);
    osc.start(time);
    osc.stop(time + 0.16);
  } catch {
    // A context that refuses a node plays nothing.
  }
}
