// The page entry names the application module, the scene preview and the update gate's picture
// by plain imports, so a missing one is a build error rather than a window that stays on
// the loading placeholder. Checked by compiling the boot with one of them taken away.
import { fileURLToPath } from "node:url";
import path from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const pageDir = fileURLToPath(new URL("..", import.meta.url));

/** The errors in `importer` when the page is compiled from the boot with `hidden` taken away. */
function compileBootWithout(hidden: string, importer: string): string[] {
  const config = ts.readConfigFile(path.join(pageDir, "tsconfig.json"), ts.sys.readFile);
  const { options } = ts.parseJsonConfigFileContent(config.config, ts.sys, pageDir);
  const hiddenPath = path.join(pageDir, hidden);
  const host = ts.createCompilerHost(options);
  const fileExists = host.fileExists.bind(host);
  host.fileExists = (file) => path.resolve(file) !== hiddenPath && fileExists(file);
  const program = ts.createProgram([path.join(pageDir, "main.tsx")], options, host);
  const source = program.getSourceFile(path.join(pageDir, importer));
  if (!source) return [`${importer} is not part of the page`];
  return program.getSemanticDiagnostics(source).map((d) => ts.flattenDiagnosticMessageText(d.messageText, "\n"));
}

describe("boot imports", () => {
  it.each([
    ["app/RhythmApp.tsx", "main.tsx", "./app/RhythmApp"],
    ["games/sports/SportsScenePreview.tsx", "main.tsx", "./games/sports/SportsScenePreview"],
    ["art/index.ts", "shell/UpdateGate.tsx", "../art"],
  ])("without %s the page does not build", (hidden, importer, specifier) => {
    expect(compileBootWithout(hidden, importer)).toContainEqual(expect.stringContaining(`Cannot find module '${specifier}'`));
  }, 60_000);
});
