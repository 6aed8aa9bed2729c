// Builds the browser harness into one classic script (for tests that drive a real browser).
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
  "--autoplay-policy=no-user-gesture-required",
];

export async function bundleHarness(): Promise<string> {
  const entry = fileURLToPath(new URL("./harness.ts", import.meta.url));
  const result = await build({
    configFile: false,
    logLevel: "silent",
    root: fileURLToPath(new URL("../..", import.meta.url)),
    build: {
      write: false,
      minify: false,
      target: "es2022",
      lib: { entry, formats: ["iife"], name: "rhythmHarnessBundle", fileName: "harness" },
    },
  });
  const outputs = Array.isArray(result) ? result : [result];
  for (const output of outputs) {
    if (!("output" in output)) continue;
    const chunk = output.output.find((item) => item.type === "chunk");
    if (chunk && chunk.type === "chunk") return chunk.code;
  }
  throw new Error("the harness bundle produced no script");
}

/**
 * Builds a React harness (an entry module that may import style sheets) into one classic
 * script and its style sheet, for the games' real-browser tests.
 */
export async function bundleAppHarness(entryUrl: URL, name: string, options: { inlineAssets?: boolean } = {}): Promise<{ script: string; css: string }> {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    root: fileURLToPath(new URL("../..", import.meta.url)),
    mode: "production",
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    oxc: { jsx: { runtime: "automatic", development: false } },
    build: {
      write: false,
      minify: false,
      target: "es2022",
      cssCodeSplit: false,
      // Pictures and models inside the script, and lazily loaded modules joined into it.
      ...(options.inlineAssets ? { assetsInlineLimit: Number.MAX_SAFE_INTEGER, rollupOptions: { output: { inlineDynamicImports: true } } } : {}),
      lib: { entry: fileURLToPath(entryUrl), formats: ["iife"], name, fileName: "harness" },
    },
  } as never);
  const outputs = Array.isArray(result) ? result : [result];
  let script = "";
  let css = "";
  for (const output of outputs) {
    if (!("output" in output)) continue;
    for (const item of output.output) {
      if (item.type === "chunk") script = item.code;
      else if (item.fileName.endsWith(".css")) css = String(item.source);
    }
  }
  if (!script) throw new Error(`the ${name} harness bundle produced no script`);
  return { script, css };
}
