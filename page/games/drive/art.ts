// The drive game's pictures, drawn here as inline vector pictures with explicit sizes: a
// gold car seen from above (the second car is the same picture turned blue by a 135°
// hue rotation), a star coin and a striped barrier.

export const CAR_SIZE = { width: 64, height: 112 } as const;
export const COIN_SIZE = { width: 64, height: 64 } as const;
export const BARRIER_SIZE = { width: 120, height: 56 } as const;

const CAR_BODY = `
  <rect x="4" y="18" width="8" height="22" rx="3" fill="#2b2b33"/>
  <rect x="52" y="18" width="8" height="22" rx="3" fill="#2b2b33"/>
  <rect x="4" y="74" width="8" height="24" rx="3" fill="#2b2b33"/>
  <rect x="52" y="74" width="8" height="24" rx="3" fill="#2b2b33"/>
  <path d="M32 4 C48 4 56 12 56 30 L56 92 C56 104 48 108 32 108 C16 108 8 104 8 92 L8 30 C8 12 16 4 32 4 Z" fill="#f2b632" stroke="#9a6a0c" stroke-width="2"/>
  <path d="M14 12 C20 7 44 7 50 12 L46 20 L18 20 Z" fill="#ffe28a"/>
  <path d="M15 34 C22 28 42 28 49 34 L46 50 L18 50 Z" fill="#2c4a6b"/>
  <rect x="18" y="52" width="28" height="22" rx="4" fill="#e4a21f"/>
  <path d="M18 76 L46 76 L49 90 C42 95 22 95 15 90 Z" fill="#2c4a6b"/>
  <rect x="29" y="8" width="6" height="98" rx="3" fill="#fff4cf" opacity="0.55"/>
  <rect x="12" y="100" width="10" height="5" rx="2" fill="#d2342b"/>
  <rect x="42" y="100" width="10" height="5" rx="2" fill="#d2342b"/>
  <circle cx="16" cy="9" r="3" fill="#fffbe6"/>
  <circle cx="48" cy="9" r="3" fill="#fffbe6"/>`;

const svg = (size: { width: number; height: number }, body: string, defs = "") =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${size.width}" height="${size.height}" viewBox="0 0 ${size.width} ${size.height}">${defs}${body}</svg>`;

export const CAR_SVG = svg(CAR_SIZE, CAR_BODY);

export const BLUE_CAR_SVG = svg(
  CAR_SIZE,
  `<g filter="url(#hue)">${CAR_BODY}</g>`,
  `<defs><filter id="hue" x="0" y="0" width="1" height="1" color-interpolation-filters="sRGB"><feColorMatrix type="hueRotate" values="135"/></filter></defs>`,
);

function starPath(cx: number, cy: number, outer: number, inner: number): string {
  const points: string[] = [];
  for (let i = 0; i < 10; i += 1) {
    const r = i % 2 === 0 ? outer : inner;
    const a = -Math.PI / 2 + (i * Math.PI) / 5;
    points.push(`${(cx + r * Math.cos(a)).toFixed(2)},${(cy + r * Math.sin(a)).toFixed(2)}`);
  }
  return `M${points.join(" L")} Z`;
}

export const COIN_SVG = svg(
  COIN_SIZE,
  `<circle cx="32" cy="32" r="29" fill="url(#rim)" stroke="#a86f08" stroke-width="2"/>
  <circle cx="32" cy="32" r="22" fill="#ffd64a" stroke="#e5a81a" stroke-width="2"/>
  <path d="${starPath(32, 33, 15, 6.5)}" fill="#fff3b0" stroke="#d69410" stroke-width="1.5" stroke-linejoin="round"/>
  <ellipse cx="24" cy="18" rx="8" ry="4" fill="#fffbe3" opacity="0.7"/>`,
  `<defs><radialGradient id="rim" cx="0.4" cy="0.35" r="0.7"><stop offset="0" stop-color="#ffe680"/><stop offset="1" stop-color="#f0a614"/></radialGradient></defs>`,
);

const stripes = Array.from({ length: 7 }, (_, i) => `<path d="M${i * 20 - 6} 44 L${i * 20 + 6} 12 L${i * 20 + 16} 12 L${i * 20 + 4} 44 Z" fill="#f4f4f4"/>`).join("");

export const BARRIER_SVG = svg(
  BARRIER_SIZE,
  `<rect x="10" y="40" width="8" height="14" rx="2" fill="#4b4f5c"/>
  <rect x="102" y="40" width="8" height="14" rx="2" fill="#4b4f5c"/>
  <clipPath id="board"><rect x="2" y="10" width="116" height="36" rx="6"/></clipPath>
  <rect x="2" y="10" width="116" height="36" rx="6" fill="#e0402f"/>
  <g clip-path="url(#board)">${stripes}</g>
  <rect x="2" y="10" width="116" height="36" rx="6" fill="none" stroke="#8f1f16" stroke-width="2.5"/>
  <circle cx="14" cy="6" r="5" fill="#ffb02e" stroke="#9a5b00"/>
  <circle cx="106" cy="6" r="5" fill="#ffb02e" stroke="#9a5b00"/>`,
);

export const svgDataUrl = (source: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(source)}`;

export interface DrivePictures {
  car: HTMLImageElement;
  blueCar: HTMLImageElement;
  coin: HTMLImageElement;
  barrier: HTMLImageElement;
}

let pictures: DrivePictures | null = null;

/** The pictures as images (made once per page); check `complete` before drawing. */
export function drivePictures(): DrivePictures | null {
  if (pictures) return pictures;
  if (typeof Image === "undefined") return null;
  const make = (source: string, size: { width: number; height: number }) => {
    const image = new Image(size.width, size.height);
    image.decoding = "async";
    image.src = svgDataUrl(source);
    return image;
  };
  pictures = {
    car: make(CAR_SVG, CAR_SIZE),
    blueCar: make(BLUE_CAR_SVG, CAR_SIZE),
    coin: make(COIN_SVG, COIN_SIZE),
    barrier: make(BARRIER_SVG, BARRIER_SIZE),
  };
  return pictures;
}

export const pictureReady = (image: HTMLImageElement | undefined): image is HTMLImageElement =>
  !!image && image.complete && image.naturalWidth > 0;
