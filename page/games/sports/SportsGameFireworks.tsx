// The fireworks of a perfect make (basketball) or a caught centre strike (soccer): bursts of
// particle streaks placed by custom properties; the style sheet animates them once.
import type { CSSProperties } from "react";
import type { Sport } from "./stage/types";

interface Burst {
  x: number;
  y: number;
  delay: number;
  hue: number;
}

interface FireworksLayout {
  top: string;
  bursts: readonly Burst[];
  particles: number;
  particle: (r: number, b: number) => { angle: number; distance: number; delay: number; lightness: number };
}

export const FIREWORKS: Readonly<Record<Sport, FireworksLayout>> = {
  basketball: {
    top: "30%",
    bursts: [
      { x: -86, y: -16, delay: 0, hue: 42 },
      { x: 0, y: 8, delay: 0.08, hue: 30 },
      { x: 86, y: -14, delay: 0.16, hue: 50 },
    ],
    particles: 20,
    particle: (r, b) => ({ angle: 18 * r + 7 * b, distance: 50 + 10 * (r % 5), delay: 0.012 * (r % 3), lightness: 62 + 10 * (r % 3) }),
  },
  soccer: {
    top: "33%",
    bursts: [
      { x: -132, y: 12, delay: 0, hue: 194 },
      { x: -48, y: -18, delay: 0.06, hue: 318 },
      { x: 42, y: -22, delay: 0.12, hue: 48 },
      { x: 132, y: 10, delay: 0.18, hue: 138 },
    ],
    particles: 24,
    particle: (r, b) => ({ angle: 15 * r + 9 * b, distance: 58 + 11 * (r % 6), delay: 0.012 * (r % 4), lightness: 60 + 9 * (r % 4) }),
  },
};

const round = (v: number) => Math.round(v * 1000) / 1000;

export function SportsFireworks({ sport }: { sport: Sport }) {
  const layout = FIREWORKS[sport];
  return (
    <div className={`sports-fireworks ${sport}`} style={{ top: layout.top }} aria-hidden="true">
      {layout.bursts.map((burst, b) => (
        <span
          key={b}
          className="sports-burst"
          style={
            {
              "--burst-x": `${burst.x}px`,
              "--burst-y": `${burst.y}px`,
              "--burst-delay": `${burst.delay}s`,
              "--burst-hue": String(burst.hue),
            } as CSSProperties
          }
        >
          <span className="sports-burst__core" />
          {Array.from({ length: layout.particles }, (_, r) => {
            const p = layout.particle(r, b);
            return (
              <span
                key={r}
                className="sports-particle"
                style={
                  {
                    "--particle-angle": `${p.angle}deg`,
                    "--particle-distance": `${p.distance}px`,
                    "--particle-delay": `${round(burst.delay + p.delay)}s`,
                    "--particle-lightness": `${p.lightness}%`,
                  } as CSSProperties
                }
              />
            );
          })}
        </span>
      ))}
    </div>
  );
}
