// Small helpers for writing SVG pictures by code. Every number is written with a fixed
// number of decimals so that the same script always produces the same bytes.

/** A number written with at most two decimals and no trailing zeros. */
export const n = (value) => {
  const fixed = (Math.round(value * 100) / 100).toFixed(2);
  return fixed.replace(/\.?0+$/, "").replace(/^-0$/, "0");
};

const attrs = (props) =>
  Object.entries(props)
    .filter(([, v]) => v !== undefined && v !== null && v !== false)
    .map(([k, v]) => ` ${k}="${typeof v === "number" ? n(v) : v}"`)
    .join("");

/** One element; children are strings (already written elements). */
export const el = (name, props = {}, ...children) => {
  const inner = children.flat().filter(Boolean).join("");
  return inner ? `<${name}${attrs(props)}>${inner}</${name}>` : `<${name}${attrs(props)}/>`;
};

export const svg = (width, height, ...children) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">` +
  children.flat().filter(Boolean).join("") +
  "</svg>\n";

export const linear = (id, stops, x1 = 0, y1 = 0, x2 = 0, y2 = 1) =>
  el(
    "linearGradient",
    { id, x1, y1, x2, y2 },
    stops.map(([offset, color, opacity]) => el("stop", { offset, "stop-color": color, "stop-opacity": opacity })),
  );

export const radial = (id, stops, cx = 0.5, cy = 0.5, r = 0.5) =>
  el(
    "radialGradient",
    { id, cx, cy, r },
    stops.map(([offset, color, opacity]) => el("stop", { offset, "stop-color": color, "stop-opacity": opacity })),
  );

/** A closed smooth path through the given points (Catmull-Rom turned into cubic Béziers). */
export const smoothClosed = (points) => {
  const count = points.length;
  const at = (i) => points[(i + count) % count];
  let d = `M${n(at(0)[0])} ${n(at(0)[1])}`;
  for (let i = 0; i < count; i += 1) {
    const [p0, p1, p2, p3] = [at(i - 1), at(i), at(i + 1), at(i + 2)];
    const c1 = [p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6];
    const c2 = [p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6];
    d += `C${n(c1[0])} ${n(c1[1])} ${n(c2[0])} ${n(c2[1])} ${n(p2[0])} ${n(p2[1])}`;
  }
  return `${d}Z`;
};

/** Seeded random numbers (mulberry32), so procedural details repeat exactly. */
export const seeded = (seed) => {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
};

/** A furry closed outline: many points around an ellipse, every other one pulled in a little. */
export const furOutline = (cx, cy, rx, ry, seed, count = 96, depth = 0.07) => {
  const random = seeded(seed);
  const points = [];
  for (let i = 0; i < count; i += 1) {
    const angle = (i / count) * Math.PI * 2;
    const tuft = i % 2 === 0 ? 1 : 1 - depth + random() * depth * 0.4;
    const wobble = 1 + (random() - 0.5) * 0.03;
    points.push([cx + Math.cos(angle) * rx * tuft * wobble, cy + Math.sin(angle) * ry * tuft * wobble]);
  }
  return smoothClosed(points);
};
