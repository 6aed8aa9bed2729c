// Draws the fruit sprite sheets (whole and sliced): 5 columns × 4 rows of 150 px cells, one
// fruit per cell in the game's fruit order. Plain shapes and gradients, no randomness.

const CELL = 150;
const COLUMNS = 5;

// name, outline ("round", "oval", "pear", "long", "heart", "cluster", "twin", "crown"),
// half width, half height, skin, darker skin, flesh, seed colour, seed pattern
const FRUITS = [
  ["apple", "round", 50, 47, "#e23b3b", "#a81e22", "#fff3cf", "#5a3414", "star"],
  ["kiwi", "oval", 46, 38, "#9a7443", "#6b4d28", "#8cc63f", "#1d1d1b", "ring"],
  ["peach", "round", 49, 48, "#ffb08a", "#e8745a", "#ffd27a", "#8a3b22", "stone"],
  ["watermelon", "oval", 58, 50, "#2f8f3a", "#1c5e25", "#f2485a", "#1d1d1b", "scatter"],
  ["banana", "long", 62, 30, "#ffd93d", "#d9a51c", "#fff6d5", "#b88a3c", "dots"],
  ["pineapple", "crown", 40, 52, "#e2a93b", "#a8711c", "#ffe680", "#c9a13c", "core"],
  ["strawberry", "heart", 44, 48, "#e8283c", "#a3121f", "#ff8a8f", "#fff1a8", "scatter"],
  ["hamimelon", "oval", 56, 44, "#d9c36a", "#a99040", "#ffb25e", "#f6e7b0", "ring"],
  ["lychee", "round", 38, 40, "#d8344a", "#8e1a2c", "#fbf7ee", "#4b2a14", "stone"],
  ["orange", "round", 48, 48, "#ff9a1f", "#d96d0c", "#ffbf4d", "#fff0c0", "segments"],
  ["grapes", "cluster", 44, 54, "#7b3fa0", "#4d2170", "#c9e59a", "#6a8a3a", "none"],
  ["mango", "oval", 52, 40, "#ffbe2e", "#e0641c", "#ffc93c", "#e89c1c", "core"],
  ["pear", "pear", 42, 54, "#c8d94a", "#8fa22a", "#fbf6da", "#5a3414", "star"],
  ["lemon", "oval", 48, 38, "#ffe33d", "#d8b80d", "#fff59a", "#fffbe0", "segments"],
  ["cherry", "twin", 26, 26, "#c2112a", "#7a0716", "#e8455a", "#f3d9b0", "stone"],
  ["dragonfruit", "oval", 48, 54, "#f0457e", "#b51f57", "#fbfbf7", "#1d1d1b", "scatter"],
  ["coconut", "round", 50, 48, "#7a5230", "#4f3119", "#fdfbf3", "#d8cfbf", "none"],
  ["pomegranate", "crown", 48, 48, "#c8283a", "#86131f", "#e2334a", "#ffd6da", "scatter"],
  ["blueberry", "cluster", 40, 40, "#4a5fc1", "#263986", "#c8d4ff", "#7f8fd8", "none"],
  ["avocado", "pear", 40, 52, "#3d6b2a", "#213f15", "#d8e88a", "#8a5a2b", "stone"],
];

const f = (n) => Number(n.toFixed(2));

function outline(shape, rx, ry) {
  switch (shape) {
    case "pear":
      return `M0 ${-ry} C${f(rx * 0.55)} ${-ry} ${f(rx * 0.5)} ${f(-ry * 0.25)} ${rx} ${f(ry * 0.25)} C${f(rx * 1.2)} ${ry} ${f(-rx * 1.2)} ${ry} ${-rx} ${f(ry * 0.25)} C${f(-rx * 0.5)} ${f(-ry * 0.25)} ${f(-rx * 0.55)} ${-ry} 0 ${-ry}Z`;
    case "long":
      return `M${-rx} ${f(-ry * 0.3)} Q0 ${f(ry * 2.3)} ${rx} ${f(-ry * 0.3)} Q0 ${f(ry * 0.5)} ${-rx} ${f(-ry * 0.3)}Z`;
    case "heart":
      return `M0 ${ry} C${f(-rx * 0.4)} ${f(ry * 0.7)} ${f(-rx * 1.1)} ${f(-ry * 0.1)} ${f(-rx * 0.8)} ${f(-ry * 0.7)} C${f(-rx * 0.5)} ${-ry} ${f(rx * 0.5)} ${-ry} ${f(rx * 0.8)} ${f(-ry * 0.7)} C${f(rx * 1.1)} ${f(-ry * 0.1)} ${f(rx * 0.4)} ${f(ry * 0.7)} 0 ${ry}Z`;
    default:
      return `M${-rx} 0 A${rx} ${ry} 0 1 0 ${rx} 0 A${rx} ${ry} 0 1 0 ${-rx} 0Z`;
  }
}

function berries(shape, rx, ry) {
  if (shape === "twin") return [[-20, 18, rx], [22, 22, rx]];
  if (shape === "cluster" && ry > 45) {
    const rows = [[-30, 3], [-10, 4], [10, 3], [28, 2], [44, 1]];
    const out = [];
    for (const [y, n] of rows) for (let i = 0; i < n; i += 1) out.push([(i - (n - 1) / 2) * 26, y, 15]);
    return out;
  }
  return [[-18, 8, 20], [18, 8, 20], [0, -14, 20]];
}

function gradient(id, light, dark) {
  return `<radialGradient id="${id}" cx="0.35" cy="0.3" r="0.8"><stop offset="0" stop-color="${light}"/><stop offset="1" stop-color="${dark}"/></radialGradient>`;
}

function extras(name, shape, rx, ry) {
  const parts = [];
  if (shape === "crown") {
    const leaf = name === "pineapple" ? "#3f8f3a" : "#86131f";
    for (let k = -2; k <= 2; k += 1) parts.push(`<path d="M${k * 7} ${-ry + 4} L${k * 12} ${-ry - 26 + Math.abs(k) * 6} L${k * 7 + 6} ${-ry + 4}Z" fill="${leaf}"/>`);
  }
  if (name === "dragonfruit") {
    for (let k = 0; k < 6; k += 1) {
      const a = (k / 6) * Math.PI * 2;
      parts.push(`<path d="M${f(Math.cos(a) * rx * 0.7)} ${f(Math.sin(a) * ry * 0.7)} l${f(Math.cos(a) * 14)} ${f(Math.sin(a) * 14 - 8)} l-6 8Z" fill="#7cc242"/>`);
    }
  }
  if (["apple", "pear", "peach", "cherry", "mango"].includes(name) || shape === "cluster") {
    parts.push(`<path d="M0 ${-ry + 2} q3 -14 10 -20" stroke="#5a3414" stroke-width="4" fill="none" stroke-linecap="round"/>`);
    parts.push(`<path d="M6 ${-ry - 10} q16 -10 26 2 q-14 8 -26 -2Z" fill="#4e9a35"/>`);
  }
  return parts.join("");
}

/** Markings drawn over the skin. */
function markings(name, rx, ry) {
  const parts = [];
  const halfHeight = (x) => ry * Math.sqrt(Math.max(0, 1 - (x / rx) ** 2)) - 4;
  if (name === "pineapple") {
    for (let x = -rx + 10; x < rx; x += 12) {
      const h = halfHeight(x);
      parts.push(`<path d="M${f(x)} ${f(-h)} L${f(x)} ${f(h)}" stroke="#8a5a14" stroke-width="2" opacity="0.45"/>`);
    }
    for (let y = -ry + 12; y < ry; y += 12) {
      const w = rx * Math.sqrt(Math.max(0, 1 - (y / ry) ** 2)) - 4;
      parts.push(`<path d="M${f(-w)} ${f(y)} L${f(w)} ${f(y)}" stroke="#8a5a14" stroke-width="2" opacity="0.45"/>`);
    }
  }
  if (name === "watermelon") {
    for (let x = -42; x <= 42; x += 14) {
      const h = halfHeight(x);
      parts.push(`<path d="M${x} ${f(-h)} Q${x + 6} 0 ${x} ${f(h)}" stroke="#164d1e" stroke-width="6" fill="none" opacity="0.8"/>`);
    }
  }
  return parts.join("");
}

function seeds(pattern, rx, ry, colour) {
  const out = [];
  const dot = (x, y, r) => out.push(`<ellipse cx="${f(x)}" cy="${f(y)}" rx="${f(r)}" ry="${f(r * 1.5)}" fill="${colour}"/>`);
  switch (pattern) {
    case "star":
      for (let k = 0; k < 5; k += 1) dot(Math.cos((k / 5) * Math.PI * 2) * rx * 0.22, Math.sin((k / 5) * Math.PI * 2) * ry * 0.22, 3);
      break;
    case "ring":
      for (let k = 0; k < 16; k += 1) dot(Math.cos((k / 16) * Math.PI * 2) * rx * 0.42, Math.sin((k / 16) * Math.PI * 2) * ry * 0.42, 2);
      break;
    case "stone":
      out.push(`<ellipse cx="0" cy="0" rx="${f(rx * 0.32)}" ry="${f(ry * 0.38)}" fill="${colour}"/>`);
      break;
    case "scatter":
      for (let k = 0; k < 14; k += 1) {
        const a = k * 2.39996;
        const d = Math.sqrt((k + 0.5) / 14) * 0.7;
        dot(Math.cos(a) * rx * d, Math.sin(a) * ry * d, 2.2);
      }
      break;
    case "segments":
      for (let k = 0; k < 10; k += 1) {
        const a = (k / 10) * Math.PI * 2;
        out.push(`<path d="M0 0 L${f(Math.cos(a) * rx * 0.78)} ${f(Math.sin(a) * ry * 0.78)}" stroke="${colour}" stroke-width="2.5"/>`);
      }
      break;
    case "core":
      out.push(`<ellipse cx="0" cy="0" rx="${f(rx * 0.2)}" ry="${f(ry * 0.45)}" fill="${colour}" opacity="0.8"/>`);
      break;
    case "dots":
      for (let k = -2; k <= 2; k += 1) dot(k * rx * 0.2, 0, 1.8);
      break;
    default:
  }
  return out.join("");
}

function wholeFruit(fruit, i) {
  const [name, shape, rx, ry, skin, dark] = fruit;
  const g = `w${i}`;
  const defs = gradient(g, skin, dark);
  let body;
  if (shape === "cluster" || shape === "twin") {
    body = berries(shape, rx, ry)
      .map(([x, y, r]) => `<circle cx="${f(x)}" cy="${f(y)}" r="${f(r)}" fill="url(#${g})"/><circle cx="${f(x - r * 0.35)}" cy="${f(y - r * 0.35)}" r="${f(r * 0.25)}" fill="#fff" opacity="0.35"/>`)
      .join("");
  } else {
    body = `<path d="${outline(shape, rx, ry)}" fill="url(#${g})" stroke="${dark}" stroke-width="2"/><ellipse cx="${f(-rx * 0.35)}" cy="${f(-ry * 0.4)}" rx="${f(rx * 0.22)}" ry="${f(ry * 0.14)}" fill="#fff" opacity="0.4"/>`;
  }
  return { defs, body: extras(name, shape, rx, ry) + body + markings(name, rx, ry) };
}

function slicedFruit(fruit, i) {
  const [name, shape, rx0, ry0, skin, dark, flesh, seed, pattern] = fruit;
  const small = shape === "cluster" || shape === "twin";
  const rx = small ? 30 : Math.min(rx0, 56);
  const ry = small ? 30 : Math.min(ry0, 56);
  const half = (side) => {
    const clip = `s${i}${side}`;
    const sign = side === "l" ? -1 : 1;
    const defs = `<clipPath id="${clip}"><rect x="${side === "l" ? -80 : 0}" y="-80" width="80" height="160"/></clipPath>`;
    const shapePath = shape === "long" || shape === "heart" || shape === "pear" ? outline(shape, rx, ry) : outline("round", rx, ry);
    const body =
      `<g transform="translate(${sign * 9} ${sign * 3}) rotate(${sign * 10})" clip-path="url(#${clip})">` +
      `<path d="${shapePath}" fill="${skin}" stroke="${dark}" stroke-width="3"/>` +
      `<g transform="scale(0.84)"><path d="${shapePath}" fill="${flesh}"/>${seeds(pattern, rx, ry, seed)}</g>` +
      `</g>`;
    return { defs, body };
  };
  const l = half("l");
  const r = half("r");
  const juice = `<g fill="${flesh}" opacity="0.85"><circle cx="-46" cy="46" r="5"/><circle cx="50" cy="-44" r="4"/><circle cx="40" cy="52" r="3"/><circle cx="-52" cy="-38" r="3"/></g>`;
  void name;
  return { defs: l.defs + r.defs, body: juice + l.body + r.body };
}

function sheet(draw) {
  const defs = [];
  const cells = [];
  FRUITS.forEach((fruit, i) => {
    const x = (i % COLUMNS) * CELL + CELL / 2;
    const y = Math.floor(i / COLUMNS) * CELL + CELL / 2;
    const part = draw(fruit, i);
    defs.push(part.defs);
    cells.push(`<g transform="translate(${x} ${y + 6})">${part.body}</g>`);
  });
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${CELL * COLUMNS}" height="${CELL * 4}" viewBox="0 0 ${CELL * COLUMNS} ${CELL * 4}">\n` +
    `<defs>${defs.join("")}</defs>\n${cells.join("\n")}\n</svg>\n`
  );
}

/** The sheets by file name. */
export function fruitSheets() {
  return { "fruit-whole.svg": sheet(wholeFruit), "fruit-sliced.svg": sheet(slicedFruit) };
}
