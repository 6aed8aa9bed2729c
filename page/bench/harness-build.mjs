// Builds a page harness entry into one classic script plus its style sheet, for the
// benchmarks that run in Chromium.
import { fileURLToPath } from "node:url";
import { build } from "vite";

export const CHROMIUM_PATH = "/usr/bin/chromium";
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--no-first-run",
];

export async function bundleEntry(entryFromPage, name) {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    mode: "production",
    root: fileURLToPath(new URL("..", import.meta.url)),
    oxc: { jsx: { runtime: "automatic", development: false } },
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      write: false,
      minify: process.env.NO_MINIFY ? false : true,
      target: "es2022",
      assetsInlineLimit: 100_000_000,
      lib: { entry: fileURLToPath(new URL(`../${entryFromPage}`, import.meta.url)), formats: ["iife"], name: `${name}Bundle`, fileName: name },
    },
  });
  let script = "";
  let css = "";
  for (const output of Array.isArray(result) ? result : [result]) {
    for (const item of output.output ?? []) {
      if (item.type === "chunk") script += item.code;
      else if (item.fileName.endsWith(".css")) css += String(item.source);
    }
  }
  if (!script) throw new Error(`the ${name} bundle produced no script`);
  return { script, css };
}

export async function openHarness(browser, bundle, viewport = { width: 1280, height: 800 }) {
  const page = await browser.newPage({ viewport });
  await page.setContent('<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"></head><body></body></html>');
  await page.addStyleTag({ content: bundle.css });
  await page.addScriptTag({ content: bundle.script });
  return page;
}

/** The value at fraction `q` of the sorted values (NaN for none). */
export const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? NaN;
};

export const median = (values) => quantile(values, 0.5);
