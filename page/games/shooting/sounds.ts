// The shooting games' synthesized sounds: the shot, the knock-down and the perfect chime.
import { playGlide, playNoise } from "../engine/effectsAudio";
import type { RangeScene } from "./range";

export function playFire(context: AudioContext, scene: RangeScene, v: number): void {
  if (scene === "cannon") {
    playGlide(context, { type: "sine", from: 72, to: 34, peak: 0.62, length: 0.3 }, v);
    playNoise(context, { length: 0.18, power: 3, filter: "lowpass", frequency: 260, peak: 0.38 }, v);
  } else {
    playNoise(context, { length: 0.07, power: 2, filter: "bandpass", frequency: 1400, q: 1.2, peak: 0.5 }, v);
    playGlide(context, { type: "square", from: 360, to: 160, peak: 0.12, length: 0.05 }, v);
  }
}

const BELL = [
  [1, 0.34, 0.55],
  [2.76, 0.16, 0.32],
  [5.4, 0.08, 0.18],
  [8.93, 0.04, 0.1],
] as const;

export function playKnockDown(context: AudioContext, scene: RangeScene, perfect: boolean, v: number): void {
  if (scene === "cannon") {
    for (const [ratio, peak, length] of BELL) playGlide(context, { type: "sine", from: 760 * ratio, to: 760 * ratio, peak, length }, v);
    playGlide(context, { type: "sine", from: 95, to: 55, peak: 0.22, length: 0.22, delay: 0.22 }, v);
  } else {
    playNoise(context, { length: 0.09, power: 1.5, filter: "lowpass", frequency: 2600, peak: 0.42 }, v);
    playGlide(context, { type: "triangle", from: 520, to: 240, peak: 0.12, length: 0.12 }, v);
  }
  if (perfect) {
    [1760, 2217, 2637].forEach((frequency, i) =>
      playGlide(context, { type: "sine", from: frequency, to: frequency, peak: 0.07, length: 0.22, delay: 0.05 + 0.045 * i }, v),
    );
  }
}
