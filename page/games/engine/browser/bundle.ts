// Builds the engine games' harness into one classic script and its style sheet.
import { fileURLToPath } from "node:url";
import { build } from "vite";

export async function bundleEngineHarness(): Promise<{ script: string; css: string }> {
  const entry = fileURLToPath(new URL("./harness.tsx", import.meta.url));
  const result = await build({
    configFile: false,
    logLevel: "silent",
    root: fileURLToPath(new URL("../../..", import.meta.url)),
    mode: "production",
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    oxc: { jsx: { runtime: "automatic", development: false } },
    build: {
      write: false,
      minify: false,
      target: "es2022",
      cssCodeSplit: false,
      assetsInlineLimit: 100_000_000,
      rollupOptions: { output: { inlineDynamicImports: true } },
      lib: { entry, formats: ["iife"], name: "engineHarnessBundle", fileName: "harness" },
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
  if (!script) throw new Error("the engine harness bundle produced no script");
  return { script, css };
}
