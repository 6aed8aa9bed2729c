// Draws the shooting games' pictures: eleven animal cut-out targets (flat silhouettes with
// a ring on the body, at fixed width-to-height ratios) and the two range backgrounds. Plain
// shapes from fixed tables; no randomness.

const f = (n) => Number(n.toFixed(1));
const HEIGHT = 400;

// name, width / height, fur, dark, body kind, ears, tail
const ANIMALS = [
  ["forest-boar-v1", 1.585, "#6b4a33", "#3b271a", "low", "small", "thin"],
  ["forest-doe-v1", 1.028, "#b57a45", "#6e4522", "tall", "long", "short"],
  ["forest-elk-v1", 1.064, "#8a5a34", "#4c2f19", "tall", "antlers", "short"],
  ["forest-fox-v1", 1.506, "#d8692a", "#8d3a12", "low", "pointy", "bushy"],
  ["forest-wolf-v1", 1.36, "#7d848c", "#41464c", "mid", "pointy", "bushy"],
  ["forest-bear-v1", 1.6, "#4e3424", "#2a1b12", "bulky", "round", "short"],
  ["indoor-rabbit-v1", 0.898, "#e9e2d6", "#9d9384", "sitting", "bunny", "puff"],
  ["indoor-duck-v1", 1.071, "#f3c93a", "#b48812", "bird", "none", "short"],
  ["indoor-squirrel-v1", 1.073, "#b4652e", "#6c3513", "sitting", "pointy", "curl"],
  ["indoor-raccoon-v1", 1.822, "#8e8c88", "#3f3d3a", "low", "round", "ringed"],
  ["indoor-fox-v1", 1.755, "#e07a35", "#8d3a12", "low", "pointy", "bushy"],
];

export const ANIMAL_RATIOS = Object.fromEntries(ANIMALS.map((a) => [a[0], a[1]]));

function animal([name, ratio, fur, dark, kind, ears, tail]) {
  const W = Math.round(ratio * HEIGHT);
  const H = HEIGHT;
  const parts = [];
  const stroke = `stroke="${dark}" stroke-width="8" stroke-linejoin="round"`;
  const shape = (d) => parts.push(`<path d="${d}" fill="${fur}" ${stroke}/>`);
  const ellipse = (cx, cy, rx, ry, fill = fur) => parts.push(`<ellipse cx="${f(cx)}" cy="${f(cy)}" rx="${f(rx)}" ry="${f(ry)}" fill="${fill}" ${stroke}/>`);
  const leg = (x, top, width) => parts.push(`<rect x="${f(x - width / 2)}" y="${f(top)}" width="${f(width)}" height="${f(H - 12 - top)}" rx="${f(width / 2.5)}" fill="${fur}" ${stroke}/>`);

  let body;
  let head;
  if (kind === "sitting") {
    body = { cx: W * 0.5, cy: H * 0.66, rx: W * 0.3, ry: H * 0.3 };
    head = { cx: W * 0.52, cy: H * 0.3, r: Math.min(W * 0.2, H * 0.17) };
  } else if (kind === "bird") {
    body = { cx: W * 0.45, cy: H * 0.66, rx: W * 0.38, ry: H * 0.26 };
    head = { cx: W * 0.72, cy: H * 0.3, r: H * 0.15 };
  } else {
    const tall = kind === "tall";
    const legTop = tall ? 0.55 : kind === "bulky" ? 0.62 : 0.6;
    body = { cx: W * 0.48, cy: H * (tall ? 0.5 : 0.5), rx: W * (tall ? 0.3 : 0.34), ry: H * (tall ? 0.16 : kind === "bulky" ? 0.24 : 0.19) };
    head = { cx: W * (tall ? 0.78 : 0.84), cy: H * (tall ? 0.26 : 0.4), r: H * (kind === "bulky" ? 0.15 : 0.12) };
    const legW = W * (kind === "bulky" ? 0.09 : 0.055);
    for (const at of [0.24, 0.34, 0.6, 0.7]) leg(W * at, H * legTop, legW);
    // neck
    shape(`M${f(body.cx + body.rx * 0.5)} ${f(body.cy - body.ry * 0.6)} L${f(head.cx - head.r * 0.6)} ${f(head.cy - head.r * 0.2)} L${f(head.cx)} ${f(head.cy + head.r * 0.9)} L${f(body.cx + body.rx * 0.8)} ${f(body.cy + body.ry * 0.3)}Z`);
  }

  // tail, behind the body
  const tx = body.cx - body.rx;
  const ty = body.cy - body.ry * 0.3;
  if (tail === "bushy") shape(`M${f(tx + 10)} ${f(ty)} Q${f(tx - W * 0.12)} ${f(ty - H * 0.05)} ${f(Math.max(12, tx - W * 0.16))} ${f(ty + H * 0.2)} Q${f(tx - W * 0.02)} ${f(ty + H * 0.12)} ${f(tx + 14)} ${f(ty + H * 0.08)}Z`);
  if (tail === "ringed") {
    shape(`M${f(tx + 10)} ${f(ty)} Q${f(tx - W * 0.1)} ${f(ty - H * 0.04)} ${f(Math.max(12, tx - W * 0.14))} ${f(ty + H * 0.18)} Q${f(tx - W * 0.02)} ${f(ty + H * 0.1)} ${f(tx + 14)} ${f(ty + H * 0.08)}Z`);
    for (let k = 1; k <= 3; k += 1) parts.push(`<circle cx="${f(tx - W * 0.035 * k)}" cy="${f(ty + H * 0.045 * k)}" r="${f(H * 0.03)}" fill="${dark}"/>`);
  }
  if (tail === "curl") shape(`M${f(body.cx - body.rx * 0.6)} ${f(body.cy + body.ry * 0.5)} C${f(12)} ${f(H * 0.6)} ${f(8)} ${f(H * 0.08)} ${f(W * 0.3)} ${f(H * 0.12)} C${f(W * 0.16)} ${f(H * 0.2)} ${f(W * 0.2)} ${f(H * 0.5)} ${f(body.cx - body.rx * 0.2)} ${f(body.cy)}Z`);
  if (tail === "thin") parts.push(`<path d="M${f(tx + 6)} ${f(ty)} q-30 10 -24 40" stroke="${dark}" stroke-width="8" fill="none" stroke-linecap="round"/>`);
  if (tail === "puff") ellipse(body.cx - body.rx * 0.95, body.cy + body.ry * 0.4, H * 0.07, H * 0.07);
  if (tail === "short" && kind === "bird") shape(`M${f(body.cx - body.rx * 0.9)} ${f(body.cy - body.ry * 0.1)} L${f(12)} ${f(body.cy - body.ry * 0.9)} L${f(body.cx - body.rx * 0.6)} ${f(body.cy + body.ry * 0.2)}Z`);

  if (kind === "bird") {
    for (const at of [0.36, 0.52]) parts.push(`<path d="M${f(W * at)} ${f(body.cy + body.ry * 0.8)} l0 ${f(H * 0.12)} l${f(W * 0.06)} 0" stroke="#e07a1f" stroke-width="10" fill="none" stroke-linecap="round"/>`);
  }
  ellipse(body.cx, body.cy, body.rx, body.ry);
  if (kind === "sitting") {
    ellipse(body.cx + body.rx * 0.45, H - 30, W * 0.12, H * 0.05);
    ellipse(body.cx - body.rx * 0.45, H - 30, W * 0.12, H * 0.05);
  }

  // ears or antlers, behind the head
  const hx = head.cx;
  const hy = head.cy;
  const r = head.r;
  if (ears === "pointy" || ears === "small") {
    const s = ears === "small" ? 0.6 : 1;
    shape(`M${f(hx - r * 0.7)} ${f(hy - r * 0.5)} L${f(hx - r * 0.5)} ${f(hy - r * (1 + 0.9 * s))} L${f(hx - r * 0.05)} ${f(hy - r * 0.85)}Z`);
    shape(`M${f(hx + r * 0.1)} ${f(hy - r * 0.85)} L${f(hx + r * 0.5)} ${f(hy - r * (1 + 0.9 * s))} L${f(hx + r * 0.75)} ${f(hy - r * 0.45)}Z`);
  }
  if (ears === "long") {
    ellipse(hx - r * 0.5, hy - r * 1.1, r * 0.3, r * 0.6);
    ellipse(hx + r * 0.4, hy - r * 1.1, r * 0.3, r * 0.6);
  }
  if (ears === "bunny") {
    ellipse(hx - r * 0.4, Math.max(r * 1.2 + 10, hy - r * 1.6), r * 0.28, r * 1.0);
    ellipse(hx + r * 0.4, Math.max(r * 1.2 + 10, hy - r * 1.6), r * 0.28, r * 1.0);
  }
  if (ears === "round") {
    ellipse(hx - r * 0.65, hy - r * 0.75, r * 0.32, r * 0.32);
    ellipse(hx + r * 0.65, hy - r * 0.75, r * 0.32, r * 0.32);
  }
  if (ears === "antlers") {
    for (const side of [-1, 1]) {
      const bx = hx + side * r * 0.4;
      const by = hy - r * 0.8;
      parts.push(`<path d="M${f(bx)} ${f(by)} l${f(side * r * 0.5)} ${f(-r * 1.1)} m${f(-side * r * 0.25)} ${f(r * 0.55)} l${f(side * r * 0.6)} ${f(-r * 0.3)} m${f(-side * r * 0.6)} ${f(-r * 0.05)} l${f(-side * r * 0.3)} ${f(-r * 0.5)}" stroke="#d9c29a" stroke-width="12" fill="none" stroke-linecap="round"/>`);
    }
  }
  ellipse(hx, hy, r, r * 0.92);
  // snout or beak, eye
  if (kind === "bird") parts.push(`<path d="M${f(hx + r * 0.8)} ${f(hy - r * 0.05)} l${f(r * 0.75)} ${f(r * 0.2)} l${f(-r * 0.75)} ${f(r * 0.3)}Z" fill="#e07a1f" stroke="#a4520f" stroke-width="6"/>`);
  else if (kind !== "sitting") ellipse(hx + r * 0.75, hy + r * 0.25, r * 0.45, r * 0.3);
  if (tail === "ringed") parts.push(`<path d="M${f(hx - r * 0.8)} ${f(hy - r * 0.1)} Q${f(hx)} ${f(hy - r * 0.4)} ${f(hx + r * 0.8)} ${f(hy - r * 0.1)} L${f(hx + r * 0.6)} ${f(hy + r * 0.3)} Q${f(hx)} ${f(hy)} ${f(hx - r * 0.6)} ${f(hy + r * 0.3)}Z" fill="${dark}"/>`);
  parts.push(`<circle cx="${f(hx + r * 0.25)}" cy="${f(hy - r * 0.2)}" r="${f(r * 0.13)}" fill="#141414"/>`);
  parts.push(`<circle cx="${f(hx + r * 0.3)}" cy="${f(hy - r * 0.26)}" r="${f(r * 0.04)}" fill="#fff"/>`);
  // the scoring ring on the body
  const ring = Math.min(body.rx, body.ry) * 0.55;
  parts.push(`<circle cx="${f(body.cx)}" cy="${f(body.cy)}" r="${f(ring)}" fill="none" stroke="#fff" stroke-width="10" opacity="0.85"/>`);
  parts.push(`<circle cx="${f(body.cx)}" cy="${f(body.cy)}" r="${f(ring * 0.4)}" fill="#d8322c" stroke="#fff" stroke-width="8"/>`);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">\n${parts.join("\n")}\n</svg>\n`;
}

function trees(count, y0, height, colourA, colourB, seed) {
  const out = [];
  for (let i = 0; i < count; i += 1) {
    const x = ((i * 137.5 + seed * 61) % 1920) + ((i * 53) % 40);
    const h = height * (0.7 + ((i * 29 + seed) % 10) / 30);
    const w = h * 0.36;
    const colour = i % 2 ? colourA : colourB;
    out.push(`<path d="M${f(x)} ${f(y0 - h)} L${f(x + w)} ${f(y0)} L${f(x - w)} ${f(y0)}Z" fill="${colour}"/>`);
  }
  return out.join("");
}

function cannonRange() {
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="1920" height="1080" viewBox="0 0 1920 1080">\n` +
    `<defs><linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#8fc3e8"/><stop offset="1" stop-color="#e8f1e4"/></linearGradient>` +
    `<linearGradient id="grass" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#6f9a45"/><stop offset="1" stop-color="#3f6a2a"/></linearGradient></defs>\n` +
    `<rect width="1920" height="1080" fill="url(#sky)"/>\n` +
    `<path d="M0 520 Q320 420 640 500 T1280 470 T1920 500 V700 H0Z" fill="#9fb89a"/>\n` +
    trees(38, 600, 210, "#4d7a4a", "#5d8a52", 3) +
    trees(30, 640, 260, "#2f5a34", "#3a6a3c", 7) +
    `\n<rect y="600" width="1920" height="480" fill="url(#grass)"/>\n` +
    `<path d="M0 612 H1920 V660 H0Z" fill="#7a5a3a"/>\n` +
    `<path d="M0 606 H1920" stroke="#5b3f24" stroke-width="8"/>\n` +
    `<path d="M860 1080 L940 660 H980 L1060 1080Z" fill="#8c7456" opacity="0.5"/>\n` +
    `</svg>\n`
  );
}

/** The paintball hall; the lit opening runs from 626 to 2784 of its 3420 px width. */
function paintballRange() {
  const W = 3420;
  const H = 1924;
  const left = 626;
  const right = 2784;
  const panels = [];
  for (let x = 0; x < W; x += 190) panels.push(`<path d="M${x} 0 V${H}" stroke="#1e2630" stroke-width="6"/>`);
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">\n` +
    `<defs><linearGradient id="hall" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#dfe6ec"/><stop offset="1" stop-color="#aab8c4"/></linearGradient>` +
    `<linearGradient id="floor" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#5d6770"/><stop offset="1" stop-color="#30363c"/></linearGradient></defs>\n` +
    `<rect width="${W}" height="${H}" fill="#2a323b"/>\n` +
    panels.join("") +
    `\n<rect x="${left}" y="260" width="${right - left}" height="1180" fill="url(#hall)"/>\n` +
    `<rect x="${left}" y="260" width="${right - left}" height="60" fill="#f7f3d8" opacity="0.8"/>\n` +
    `<path d="M${left} 1040 H${right}" stroke="#8797a6" stroke-width="10"/>\n` +
    `<rect x="${left - 40}" y="220" width="40" height="1260" fill="#161b21"/><rect x="${right}" y="220" width="40" height="1260" fill="#161b21"/>\n` +
    `<rect x="${left - 40}" y="220" width="${right - left + 80}" height="40" fill="#161b21"/>\n` +
    `<rect y="1440" width="${W}" height="${H - 1440}" fill="url(#floor)"/>\n` +
    `<path d="M${left} 1440 L0 ${H} M${right} 1440 L${W} ${H}" stroke="#717c86" stroke-width="8"/>\n` +
    `</svg>\n`
  );
}

/** Every picture by file name. */
export function rangePictures() {
  const out = {};
  for (const entry of ANIMALS) out[`${entry[0]}.svg`] = animal(entry);
  out["cannon-range-clean-user-v1.svg"] = cannonRange();
  out["paintball-range-no-laser.svg"] = paintballRange();
  return out;
}
