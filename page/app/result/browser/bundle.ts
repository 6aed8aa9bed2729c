// Builds the share-picture harness into one classic script plus its style sheet.
import { fileURLToPath } from "node:url";
import { build } from "vite";

export { CHROMIUM_ARGS, CHROMIUM_PATH } from "../../../rhythm/browser/bundle";

export interface HarnessBundle {
  script: string;
  css: string;
}

export async function bundleShareHarness(): Promise<HarnessBundle> {
  const entry = fileURLToPath(new URL("./harness.tsx", import.meta.url));
  const result = await build({
    configFile: false,
    logLevel: "silent",
    root: fileURLToPath(new URL("../../..", import.meta.url)),
    mode: "production",
    oxc: { jsx: { runtime: "automatic", development: false } },
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      write: false,
      minify: false,
      target: "es2022",
      assetsInlineLimit: 100_000_000,
      lib: { entry, formats: ["iife"], name: "shareHarnessBundle", fileName: "harness" },
    },
  } as never);
  const outputs = Array.isArray(result) ? result : [result];
  let script = "";
  let css = "";
  for (const output of outputs) {
    if (!("output" in output)) continue;
    for (const item of output.output) {
      if (item.type === "chunk") script += item.code;
      else if (item.fileName.endsWith(".css")) css += String(item.source);
    }
  }
  if (!script) throw new Error("the share harness bundle produced no script");
  return { script, css };
}
