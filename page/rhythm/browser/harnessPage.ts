// One page of Debian's Chromium holding a bundled harness, and the small steps the real-browser
// tests take on it: waiting for a page state, and a pointer press stamped with a chosen time.
import { chromium, type Browser, type BrowserContextOptions, type CDPSession, type Page } from "playwright-core";
import { CHROMIUM_ARGS, CHROMIUM_PATH } from "./bundle";

export interface HarnessPage {
  browser: Browser;
  page: Page;
  cdp: CDPSession;
}

export interface HarnessPageOptions {
  /** Browser arguments in place of the common ones (software WebGL, for instance). */
  args?: string[];
  /** Page context options; the viewport defaults to 1280 x 800. */
  context?: BrowserContextOptions;
  /** The document's `lang`. */
  lang?: string;
}

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Starts a browser with one page at http://localhost/<name> (a secure context, as the
 * application's own origin is), holding the harness's style sheet and script.
 */
export async function openHarnessPage(harness: { script: string; css?: string }, name: string, options: HarnessPageOptions = {}): Promise<HarnessPage> {
  const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: options.args ?? CHROMIUM_ARGS });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...options.context });
  const page = await context.newPage();
  await loadHarness(page, harness, name, options.lang);
  const cdp = await context.newCDPSession(page);
  return { browser, page, cdp };
}

/** Loads http://localhost/<name> into an open page, holding the harness's style sheet and script. */
export async function loadHarness(page: Page, harness: { script: string; css?: string }, name: string, lang?: string): Promise<void> {
  const url = `http://localhost/${name}`;
  const langAttribute = lang ? ` lang="${lang}"` : "";
  await page.route(url, (route) =>
    route.fulfill({ contentType: "text/html; charset=utf-8", body: `<!doctype html><html${langAttribute}><head></head><body></body></html>` }),
  );
  await page.goto(url);
  if (harness.css) await page.addStyleTag({ content: harness.css });
  await page.addScriptTag({ content: harness.script });
}

/** Polls `probe` until it gives a value (not null, undefined or false); fails with the page's text. */
export async function waitFor<T>(page: Page, probe: () => Promise<T | null | undefined | false>, timeoutMs: number, stepMs = 20): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== null && value !== undefined && value !== false) return value;
    if (Date.now() > end) throw new Error(`timed out; the page shows: ${await page.evaluate(() => document.body.innerText)}`);
    await sleep(stepMs);
  }
}

/** A primary-button press and release at (x, y), stamped with the page's performance time `at` (ms). */
export async function pressAt(cdp: CDPSession, x: number, y: number, at: number, timeOrigin: number, holdMs = 30): Promise<void> {
  const timestamp = (timeOrigin + at) / 1000;
  await cdp.send("Input.dispatchMouseEvent", { type: "mousePressed", x, y, button: "left", buttons: 1, clickCount: 1, timestamp });
  await cdp.send("Input.dispatchMouseEvent", { type: "mouseReleased", x, y, button: "left", buttons: 0, clickCount: 1, timestamp: timestamp + holdMs / 1000 });
}
