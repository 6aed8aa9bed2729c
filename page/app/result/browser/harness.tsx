// Entry bundled for a real browser by the share-picture test and benchmark: shows the result
// screen over an in-memory shell, presses "分享卡" and hands back the bytes the shell was given.
import { createRoot } from "react-dom/client";
import "../../../shell/styles.css";
import { FakeShell, installFakeShell } from "../../../shell/testing/fakeShell";
import { ResultScreen } from "../ResultScreen";
import { beatRecord } from "../fixtures";
import { RESULT_TEXTS } from "../texts";

export interface ShareRunOptions {
  subjectName: string;
  orgName: string;
  logo?: string;
  qr?: string;
  /** Earlier runs of the same kind, for the sparkline. */
  history: number;
}

export interface ShareRun {
  status: string;
  path: string | null;
  defaultPath: string | null;
  /** The written PNG, base64. */
  png: string;
  /** From the click to the write call. */
  elapsedMs: number;
  width: number;
  height: number;
  /** RGBA of a few pixels: [x, y, r, g, b, a]. */
  samples: number[][];
}

declare global {
  interface Window {
    shareHarness?: { run(options: ShareRunOptions): Promise<ShareRun> };
  }
}


function base64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

async function run(options: ShareRunOptions): Promise<ShareRun> {
  const shell = installFakeShell(new FakeShell());
  let defaultPath: string | null = null;
  let writtenAt = 0;
  shell.handlers.set("plugin:dialog|save", (args) => {
    defaultPath = String((args.options as { defaultPath?: string }).defaultPath ?? "");
    return "/home/user/share.png";
  });
  const write = shell.handlers.get("plugin:fs|write_file")!;
  shell.handlers.set("plugin:fs|write_file", (args, raw, headers) => {
    writtenAt = performance.now();
    return write(args, raw, headers);
  });

  const history = Array.from({ length: options.history }, (_, i) =>
    beatRecord({ errors: [40 - i * 3, -(40 - i * 3), 20, null], startedAt: new Date(Date.UTC(2026, 2, 1 + i, 2)).toISOString(), rhythmLevel: 4 }),
  );
  const record = beatRecord({ errors: [0, 10, -10, 20, -20, 30], startedAt: "2026-03-20T02:00:00.000Z", rhythmLevel: 4 });
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  root.render(
    <ResultScreen
      subjectName={options.subjectName}
      gameName="节拍命中"
      parameterLine="45 秒 · 54 BPM"
      record={record}
      records={[...history, record]}
      saveFailed={false}
      statusLine="第 4 关 · 过关"
      brainTag="小脑 · 时间预测"
      org={{ name: options.orgName, logo: options.logo, qr: options.qr }}
      onHome={() => {}}
      onAgain={() => {}}
    />,
  );
  await new Promise((r) => setTimeout(r, 50));
  const button = [...host.querySelectorAll("button")].find((b) => b.textContent === RESULT_TEXTS.share)!;
  const status = () => host.querySelector(".rs-share-status")?.textContent ?? "";
  const started = performance.now();
  button.click();
  const deadline = started + 30_000;
  while ((status() === RESULT_TEXTS.shareBusy || status() === "") && performance.now() < deadline) {
    await new Promise((r) => setTimeout(r, 10));
  }
  const path = shell.writtenFiles.has("/home/user/share.png") ? "/home/user/share.png" : null;
  const bytes = path ? shell.writtenFiles.get(path)! : new Uint8Array();
  let width = 0;
  let height = 0;
  const samples: number[][] = [];
  if (bytes.length) {
    const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type: "image/png" }));
    width = bitmap.width;
    height = bitmap.height;
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext("2d")!;
    ctx.drawImage(bitmap, 0, 0);
    for (const [x, y] of [
      [5, 5],
      [1075, 1915],
      [99, 152],
    ] as const) {
      samples.push([x, y, ...ctx.getImageData(x, y, 1, 1).data]);
    }
  }
  const result: ShareRun = {
    status: status(),
    path,
    defaultPath,
    png: base64(bytes),
    elapsedMs: writtenAt ? writtenAt - started : -1,
    width,
    height,
    samples,
  };
  root.unmount();
  host.remove();
  return result;
}

window.shareHarness = { run };
