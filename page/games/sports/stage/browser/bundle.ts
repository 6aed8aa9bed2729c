// Builds the stage harness into one classic script, its pictures and models inlined.
import { fileURLToPath } from "node:url";
import { build } from "vite";

export const CHROMIUM_PATH = "/usr/bin/chromium";
/** Software WebGL (SwiftShader), as on a machine without a GPU. */
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--use-angle=swiftshader",
  "--enable-unsafe-swiftshader",
  "--disable-background-networking",
  "--disable-component-update",
  "--no-first-run",
];

export async function bundleStageHarness(): Promise<string> {
  const entry = fileURLToPath(new URL("./harness.ts", import.meta.url));
  const result = await build({
    configFile: false,
    logLevel: "silent",
    root: fileURLToPath(new URL("../../../..", import.meta.url)),
    mode: "production",
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      write: false,
      minify: false,
      target: "es2022",
      assetsInlineLimit: 100_000_000,
      lib: { entry, formats: ["iife"], name: "sportsStageHarnessBundle", fileName: "harness" },
    },
  } as never);
  for (const output of Array.isArray(result) ? result : [result]) {
    if (!("output" in output)) continue;
    const chunk = output.output.find((item) => item.type === "chunk");
    if (chunk && chunk.type === "chunk") return chunk.code;
  }
  throw new Error("the stage harness bundle produced no script");
}
