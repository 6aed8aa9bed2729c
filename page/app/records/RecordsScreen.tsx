// The current subject's training records: overview, stage comparison, lists per game, recent runs, assessments, badges.
import { useMemo, useState, type ReactNode } from "react";
import { cardPicture } from "../../art";
import { isAssessmentRecord } from "../../assessment/record";
import { summarizeAssessment } from "../../assessment/scoring";
import type { SessionRecord } from "../../shell/records";
import { gameTitle } from "../../play/catalogue";
import { headlineValue, unifiedScore } from "../result/figures";
import { TrendChart } from "../result/TrendChart";
import { LIST_SPARK, sparkPoints } from "../result/trend";
import { badgesOf } from "./badges";
import { localDayNumber, monthDay, monthDayTime } from "./dates";
import {
  headlineUnit,
  medianErrorOf,
  oldestFirst,
  perGameSummaryOfSorted,
  stageComparisonOfSorted,
  trainingOverview,
  type GameRow,
  type StageComparison,
} from "./overview";
import { RECORDS_TEXTS as T } from "./texts";
import "./records.css";

export interface RecordsScreenProps {
  /** The top bar in page mode, from the application. */
  topBar?: ReactNode;
  subjectName: string;
  /** The subject's rhythm-application records, assessments included. */
  records: readonly SessionRecord[];
  /** Opens a record: the result screen, or the assessment report for an assessment record. */
  onOpenRecord: (record: SessionRecord) => void;
  onOpenLeaderboard: () => void;
  now?: Date;
}

const RECENT_LIMIT = 60;
type Tab = "games" | "recent" | "assessments" | "badges";

interface RecordsView {
  overview: ReturnType<typeof trainingOverview>;
  stage: StageComparison;
  games: GameRow[];
  recent: SessionRecord[];
  assessments: SessionRecord[];
  badges: ReturnType<typeof badgesOf>;
}

// One computation per record list and day: leaving the screen and coming back costs nothing,
// also when the application hands over a new list of the same records.
let lastView: { records: readonly SessionRecord[]; day: number; view: RecordsView } | null = null;

const sameRecords = (a: readonly SessionRecord[], b: readonly SessionRecord[]) =>
  a === b || (a.length === b.length && a.every((record, i) => record === b[i]));

export function recordsView(records: readonly SessionRecord[], now: Date): RecordsView {
  const day = localDayNumber(now);
  if (lastView && lastView.day === day && sameRecords(lastView.records, records)) return lastView.view;
  // One sort serves every list: newest first is the same order read backwards.
  const sorted = oldestFirst(records);
  const recent: SessionRecord[] = [];
  const assessments: SessionRecord[] = [];
  for (let i = sorted.length - 1; i >= 0; i -= 1) {
    const r = sorted[i]!;
    if (isAssessmentRecord(r)) assessments.push(r);
    else if (r.task !== "rhythmEnglish" && recent.length < RECENT_LIMIT) recent.push(r);
  }
  const view: RecordsView = {
    overview: trainingOverview(records, now),
    stage: stageComparisonOfSorted(sorted),
    games: perGameSummaryOfSorted(sorted),
    recent,
    assessments,
    badges: badgesOf(records, now),
  };
  lastView = { records: [...records], day, view };
  return view;
}

/** A list value followed directly by its unit ("96%", "12枚"). */
const valueUnit = (value: number, unit: string) => `${value}${unit}`;

function Sparkline({ values }: { values: number[] }) {
  const points = sparkPoints(values, LIST_SPARK);
  // one run makes no trend: its place in the row stays, without an empty dark box
  if (points.length < 2) return <span className="rec-spark-none" aria-hidden="true" />;
  return (
    <svg className="rec-spark" width={120} height={36} viewBox="0 0 120 36" aria-hidden="true">
      {points.length >= 2 ? (
        <>
          <polyline
            points={points.map((p) => `${p.x},${p.y}`).join(" ")}
            fill="none"
            stroke="#ffd66b"
            strokeWidth={2.5}
            strokeLinejoin="round"
            strokeLinecap="round"
          />
          <circle cx={points[points.length - 1]!.x} cy={points[points.length - 1]!.y} r={3.5} fill="#ffd66b" />
        </>
      ) : null}
    </svg>
  );
}

function StageBlock({ stage, now }: { stage: RecordsView["stage"]; now: Date }) {
  const [metric, setMetric] = useState<"accuracy" | "error">("accuracy");
  const accuracy = metric === "accuracy";
  const groups = stage.groups;
  const valueOf = (g: (typeof groups)[number]) => (accuracy ? g.accuracy : medianErrorOf(g));
  const shown = (v: number) => (accuracy ? `${v}%` : `${v} 毫秒`);
  const first = groups[0];
  const last = groups[groups.length - 1];
  let chip: { text: string; good: boolean } | null = null;
  if (first && last && groups.length >= 2) {
    const change = accuracy ? last.accuracy - first.accuracy : medianErrorOf(first) - medianErrorOf(last);
    const text =
      change === 0
        ? T.stage.flat
        : accuracy
          ? `${change > 0 ? T.stage.up : T.stage.down} ${Math.abs(change)}%`
          : `${change > 0 ? T.stage.sharper : T.stage.looser} ${Math.abs(change)} 毫秒`;
    chip = { text, good: change >= 0 };
  }
  return (
    <section className="rec-card rec-stage" aria-labelledby="rec-stage-title">
      <div className="rec-stage-head">
        <h2 id="rec-stage-title">
          {T.stage.title} <small>{T.stage.by(stage.unit)}</small>
        </h2>
        <div className="rec-switch" role="group">
          {(["accuracy", "error"] as const).map((m) => (
            <button key={m} type="button" aria-pressed={metric === m} onClick={() => setMetric(m)}>
              {m === "accuracy" ? T.stage.accuracy : T.stage.error}
            </button>
          ))}
        </div>
      </div>
      {first && last && chip ? (
        <p className="rec-stage-line">
          <span>
            {first.label} <strong>{shown(valueOf(first))}</strong>
          </span>
          <span aria-hidden="true">{T.stage.arrow}</span>
          <span>
            {last.label} <strong>{shown(valueOf(last))}</strong>
          </span>
          <span className={`rec-chip ${chip.good ? "rec-good" : "rec-bad"}`}>{chip.text}</span>
        </p>
      ) : null}
      <TrendChart
        points={groups.map((g) => ({ at: g.at, value: valueOf(g) }))}
        labels={groups.map((g) => g.label)}
        unit={accuracy ? "%" : "ms"}
        higherBetter={accuracy}
        emptyText={T.stage.empty}
        now={now}
      />
    </section>
  );
}

function RecordRow({ record, onOpen }: { record: SessionRecord; onOpen: () => void }) {
  const score = unifiedScore(record);
  const bpm = typeof record.bpm === "number" && record.bpm !== 0 ? `${record.bpm} BPM` : `${Math.round(Number(record.durationSeconds) || 0)} ${T.seconds}`;
  return (
    <li>
      <button type="button" className="rec-row" onClick={onOpen}>
        <img src={cardPicture(record.task)} alt="" className="rec-pic" />
        <span className="rec-row-main">
          <strong>{gameTitle(record.task, record)}</strong>
          <small>{`${monthDayTime(record.startedAt)} · ${bpm}`}</small>
        </span>
        {score.total !== undefined ? (
          <span className={`rec-grade rec-grade-${score.grade.toLowerCase()}`} title={T.gradeTip(score.total, score.gradeLabel)}>
            {score.grade}
          </span>
        ) : null}
        <span className="rec-row-value">{valueUnit(headlineValue(record), headlineUnit(record.task))}</span>
      </button>
    </li>
  );
}

function AssessmentRow({ record, onOpen }: { record: SessionRecord; onOpen: () => void }) {
  const raw = isAssessmentRecord(record) ? record.rhythmAssessment : null;
  const summary = raw ? summarizeAssessment(raw) : null;
  const state = !summary || !summary.completed ? T.assessmentInterrupted : summary.validTiming ? T.assessmentDone : T.assessmentReview;
  return (
    <li>
      <button type="button" className="rec-row" onClick={onOpen}>
        <span className="rec-row-main">
          <strong>{T.assessmentTitle}</strong>
          <small>{`${monthDayTime(record.startedAt)} · ${state}`}</small>
        </span>
        <span className="rec-row-value">{summary?.hitRate !== null && summary?.hitRate !== undefined ? `${summary.hitRate}${T.hitRate}` : "—"}</span>
      </button>
    </li>
  );
}

export function RecordsScreen(props: RecordsScreenProps) {
  const { records, subjectName, onOpenRecord } = props;
  const now = props.now ?? new Date();
  const day = localDayNumber(now);
  const view = useMemo(() => recordsView(records, now), [records, day]);
  const [tab, setTab] = useState<Tab>("games");
  const o = view.overview;
  const earnedCount = view.badges.filter((b) => b.earned).length;
  const tabs: { id: Tab; label: string }[] = [
    { id: "games", label: T.tabs.games },
    { id: "recent", label: T.tabs.recent },
    { id: "assessments", label: view.assessments.length ? `${T.tabs.assessments} ${view.assessments.length}` : T.tabs.assessments },
    { id: "badges", label: `${T.tabs.badges}${earnedCount}` },
  ];
  const figures = [
    { value: String(o.total), unit: "", label: T.overview.total },
    { value: String(o.days), unit: T.overview.dayUnit, label: T.overview.days },
    { value: String(o.lastSevenDays), unit: T.overview.runUnit, label: T.overview.week },
    { value: String(o.minutes), unit: T.overview.minuteUnit, label: T.overview.minutes },
    { value: String(o.streak), unit: T.overview.dayUnit, label: T.overview.streak },
  ];
  return (
    <section className="rec-screen">
      {props.topBar}
      <header className="rec-head">
        <h1>{T.heading}</h1>
        <p>{subjectName + (o.firstStartedAt ? T.since(monthDay(o.firstStartedAt)) : "")}</p>
      </header>
      <ul className="rec-figures">
        {figures.map((f) => (
          <li key={f.label}>
            <strong>
              {f.value}
              {f.unit ? <small> {f.unit}</small> : null}
            </strong>
            <span>{f.label}</span>
          </li>
        ))}
      </ul>
      <StageBlock stage={view.stage} now={now} />
      <div className="rec-body">
        <nav className="rec-tabs">
          <div role="tablist" aria-label={T.tabsName} aria-orientation="vertical">
            {tabs.map((t) => (
              <button
                key={t.id}
                type="button"
                role="tab"
                id={`rec-tab-${t.id}`}
                aria-selected={tab === t.id}
                aria-controls="rec-panel"
                onClick={() => setTab(t.id)}
              >
                {t.label}
              </button>
            ))}
          </div>
          <button type="button" className="rec-board-link" onClick={props.onOpenLeaderboard}>
            {T.tabs.leaderboard}
          </button>
        </nav>
        <div className="rec-card rec-panel" id="rec-panel" role="tabpanel" aria-labelledby={`rec-tab-${tab}`}>
          {tab === "games" ? (
            view.games.length ? (
              <ul className="rec-list">
                {view.games.map((g) => (
                  <li key={g.task}>
                    <button type="button" className="rec-row" onClick={() => onOpenRecord(g.last)}>
                      <img src={cardPicture(g.task)} alt="" className="rec-pic" />
                      <span className="rec-row-main">
                        <strong>{gameTitle(g.task)}</strong>
                        <small>{T.gameCount(g.count, valueUnit(g.best, g.unit))}</small>
                      </span>
                      <Sparkline values={g.recent} />
                      <span className="rec-row-value">{valueUnit(g.latest, g.unit)}</span>
                    </button>
                  </li>
                ))}
              </ul>
            ) : (
              <p className="rec-empty">{T.noRecords}</p>
            )
          ) : null}
          {tab === "recent" ? (
            view.recent.length ? (
              <ul className="rec-list">
                {view.recent.map((r) => (
                  <RecordRow key={r.id} record={r} onOpen={() => onOpenRecord(r)} />
                ))}
              </ul>
            ) : (
              <p className="rec-empty">{T.noRecords}</p>
            )
          ) : null}
          {tab === "assessments" ? (
            view.assessments.length ? (
              <ul className="rec-list">
                {view.assessments.map((r) => (
                  <AssessmentRow key={r.id} record={r} onOpen={() => onOpenRecord(r)} />
                ))}
              </ul>
            ) : (
              <p className="rec-empty">{T.noAssessments}</p>
            )
          ) : null}
          {tab === "badges" ? (
            <ul className="rec-badges">
              {view.badges.map(({ badge, earned }) => (
                <li key={badge.id} className={earned ? "rec-badge rec-badge-earned" : "rec-badge"}>
                  <span className="rec-badge-icon" aria-hidden="true">
                    {badge.icon}
                  </span>
                  <strong>{badge.name}</strong>
                  <small>{badge.description}</small>
                  <span className="rec-badge-state">{earned ? T.earned : T.notEarned}</span>
                </li>
              ))}
            </ul>
          ) : null}
        </div>
      </div>
    </section>
  );
}
