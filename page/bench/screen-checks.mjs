// Checks of what a user sees, as expressions to evaluate in the page (a real browser or the
// real window): used by the screen tests in Chromium and in the window.

/**
 * An expression giving the contrast ratio of the visible button named `name` (its text or
 * accessible name): its text colour on what lies under it, its own background or else the
 * nearest painted one of its ancestors. Null when there is no such button.
 */
export function buttonContrast(name) {
  return `(() => {
    const name = ${JSON.stringify(name)};
    const button = [...document.querySelectorAll("button")].find(
      (b) => b.getClientRects().length > 0 && ((b.getAttribute("aria-label") || b.textContent || "").trim() === name),
    );
    if (!button) return null;
    const rgb = (text) => (text.match(/[\\d.]+/g) || []).map(Number);
    const luminance = ([r, g, b]) => {
      const lin = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    let background = [255, 255, 255];
    for (let under = button; under; under = under.parentElement) {
      const paint = rgb(getComputedStyle(under).backgroundColor);
      if (paint.length === 3 || (paint.length === 4 && paint[3] > 0)) {
        background = paint.slice(0, 3);
        break;
      }
    }
    const [a, b] = [luminance(rgb(getComputedStyle(button).color)), luminance(background)];
    return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  })()`;
}

/**
 * An expression giving the names of the visible buttons inside `selector` that are not wholly
 * inside the window as it is scrolled now (an empty list when all can be pressed as they are).
 */
export function buttonsOutOfView(selector) {
  return `(() => [...document.querySelectorAll(${JSON.stringify(selector)} + " button")]
    .filter((b) => b.getClientRects().length > 0)
    .filter((b) => {
      const r = b.getBoundingClientRect();
      return r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth;
    })
    .map((b) => b.textContent.trim()))()`;
}

/**
 * An expression giving, for every visible element matching `selector`, its text and the
 * contrast ratio of its text colour on the nearest painted background under it (its own or an
 * ancestor's), with its font size in px: [{ text, ratio, px }].
 */
export function textContrasts(selector) {
  return `(() => {
    const rgb = (text) => (text.match(/[\\d.]+/g) || []).map(Number);
    const luminance = ([r, g, b]) => {
      const lin = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    return [...document.querySelectorAll(${JSON.stringify(selector)})]
      .filter((e) => e.getClientRects().length > 0)
      .map((element) => {
        let background = [255, 255, 255];
        for (let under = element; under; under = under.parentElement) {
          const paint = rgb(getComputedStyle(under).backgroundColor);
          if (paint.length === 3 || (paint.length === 4 && paint[3] > 0)) {
            background = paint.slice(0, 3);
            break;
          }
        }
        const [a, b] = [luminance(rgb(getComputedStyle(element).color)), luminance(background)];
        return {
          text: element.textContent.trim(),
          ratio: Math.round(((Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)) * 100) / 100,
          px: parseFloat(getComputedStyle(element).fontSize),
        };
      });
  })()`;
}

/** An expression: whether the first visible element matching `selector` lies wholly inside the window. */
export function wholeInView(selector) {
  return `(() => {
    const element = [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.getClientRects().length > 0);
    if (!element) return null;
    const r = element.getBoundingClientRect();
    return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
  })()`;
}
