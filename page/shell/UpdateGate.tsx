// The outermost element of the page: checks for an update before the application
// shows, and shows the install progress while an update installs.
import { useSyncExternalStore, type ReactNode } from "react";
import { BRAIN_PICTURE } from "../art";
import type { FrontendSettings } from "./settings";
import { gateActive, sharedUpdateRun, type GateState } from "./updateRun";

export const GATE_TEXTS = {
  starting: "正在启动…",
  heading: "软件更新",
  titleBefore: "正在更新到新版本 ",
  titleAfter: "，请稍候…",
  downloading: "正在下载更新…",
  downloadedBefore: "已下载 ",
  footTail: "。更新完成后软件会自动重新打开，请不要关闭电脑。本机训练数据不受影响。",
} as const;

function GateScreen({ children, label }: { children: ReactNode; label?: boolean }) {
  const style = { backgroundImage: `url("${BRAIN_PICTURE}")` };
  return label ? (
    <div className="vx-update-gate" style={style} role="alertdialog" aria-live="polite" aria-modal="true" aria-labelledby="vx-update-title">
      {children}
    </div>
  ) : (
    <div className="vx-update-gate" style={style}>
      {children}
    </div>
  );
}

export function UpdatingCard({ version, percent }: { version: string; percent?: number }) {
  const known = percent !== undefined;
  return (
    <div className="vx-update-gate__card">
      <p className="vx-update-gate__eyebrow">{GATE_TEXTS.heading}</p>
      <h1 id="vx-update-title" className="vx-update-gate__title">
        {GATE_TEXTS.titleBefore}
        {version}
        {GATE_TEXTS.titleAfter}
      </h1>
      <div
        className="vx-update-gate__bar"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        {...(known ? { "aria-valuenow": percent } : {})}
      >
        <div
          className={known ? "vx-update-gate__fill" : "vx-update-gate__fill vx-update-gate__fill--indeterminate"}
          style={{ width: `${known ? percent : 35}%` }}
        />
      </div>
      <p className="vx-update-gate__foot">
        {known ? `${GATE_TEXTS.downloadedBefore}${percent}%` : GATE_TEXTS.downloading}
        {GATE_TEXTS.footTail}
      </p>
    </div>
  );
}

const DONE: GateState = { phase: "done" };
const noSubscription = () => () => {};

export function UpdateGate({ settings, children }: { settings: FrontendSettings; children?: ReactNode }) {
  const active = gateActive(settings);
  const run = active ? sharedUpdateRun(settings) : undefined;
  const state = useSyncExternalStore(run ? run.subscribe : noSubscription, run ? run.state : () => DONE);
  if (state.phase === "done") return <>{children}</>;
  if (state.phase === "checking") {
    return (
      <GateScreen>
        <div className="vx-update-gate__card vx-update-gate__card--starting">{GATE_TEXTS.starting}</div>
      </GateScreen>
    );
  }
  return (
    <GateScreen label>
      <UpdatingCard version={state.version} percent={state.percent} />
    </GateScreen>
  );
}

export default UpdateGate;
