// The result of one run: headline, stars, score card, comparisons, trend, distribution and actions.
import { useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import type { SessionRecord } from "../../shell/records";
import type { OrgProfile } from "../../shell/orgProfile";
import { timingColors } from "../../play/timing";
import { newBadges } from "../records/badges";
import { runStars, summarizeRun, unifiedScore, type Tile } from "./figures";
import { ScoreCard } from "./ScoreCard";
import { renderSharePicture, saveBlobFile, shareFileName } from "./share";
import { ShareCard } from "./ShareCard";
import { TrendChart } from "./TrendChart";
import { RESULT_TEXTS as T } from "./texts";
import "./result.css";

/** A next step offered above "再来一次" (next level, next colour level). */
export interface ResultExtraAction {
  label: string;
  onSelect: () => void;
}

export interface ResultScreenProps {
  subjectName: string;
  /** "双手带练" for guided two-hand records, else the catalogue title. */
  gameName: string;
  /** Parameter line (see `resultParameterLine`). */
  parameterLine: string;
  record: SessionRecord;
  /** The subject's rhythm-application records (the shown record may or may not be among them). */
  records: readonly SessionRecord[];
  saveFailed: boolean;
  /** Status line (see `resultStatusLine`); empty or absent for none. */
  statusLine?: string;
  /** See `resultNextStep`; withheld by the screen when the save failed. */
  extraAction?: ResultExtraAction | null;
  brainTag: string;
  /** Organisation profile for the share card. */
  org: OrgProfile;
  /** Replay; absent for tasks outside the catalogue. */
  onAgain?: () => void;
  /** Replay with the settings screen first; absent for tasks outside the catalogue. */
  onAdjust?: () => void;
  onHome: () => void;
  /** Current time, for streaks and "today" labels (tests). */
  now?: Date;
}

const WINDOWS = [10, 30, 0] as const;

// The distribution is drawn in the timing colours of the play screens.
const TIMING_STYLE = {
  "--rs-early": timingColors.early,
  "--rs-good-timing": timingColors.onTime,
  "--rs-late": timingColors.late,
} as CSSProperties;

function TileView({ tile }: { tile: Tile }) {
  const tone = tile.good === undefined ? "" : tile.good ? " rs-good" : " rs-bad";
  return (
    <div className="rs-tile">
      <strong className={`rs-tile-value${tone}`}>{tile.value}</strong>
      <span className="rs-tile-label">{tile.label}</span>
    </div>
  );
}

export function ResultScreen(props: ResultScreenProps) {
  const { record, records, saveFailed, subjectName, gameName, parameterLine, org, brainTag } = props;
  const statusLine = props.statusLine ?? "";
  const now = props.now;
  const summary = useMemo(() => summarizeRun(record, records, now ?? new Date()), [record, records, now]);
  const score = useMemo(() => unifiedScore(record), [record]);
  const stars = useMemo(() => runStars(record), [record]);
  const badges = useMemo(() => newBadges(record, records, now ?? new Date()), [record, records, now]);
  const [windowSize, setWindowSize] = useState<number>(10);
  const [shareStatus, setShareStatus] = useState("");
  const shareStatusLine = useRef<HTMLParagraphElement>(null);
  // a result opens at its top, whatever the screen before it was scrolled to
  useEffect(() => {
    document.scrollingElement?.scrollTo?.(0, 0);
  }, [record.id]);
  // what the share button just did is brought into view, however far down the result goes
  useEffect(() => {
    if (shareStatus) shareStatusLine.current?.scrollIntoView?.({ block: "nearest" });
  }, [shareStatus]);
  const busy = useRef(false);
  const cardRef = useRef<HTMLDivElement>(null);

  const extraAction = saveFailed ? null : (props.extraAction ?? null);
  const shownPoints =
    summary.points.length > 10 && windowSize > 0 ? summary.points.slice(-windowSize) : summary.points;

  async function share() {
    if (busy.current || !cardRef.current) return;
    busy.current = true;
    setShareStatus(T.shareBusy);
    try {
      const picture = await renderSharePicture(cardRef.current);
      if (picture.kind === "failed") {
        setShareStatus(T.shareFailed);
        return;
      }
      const outcome = await saveBlobFile(picture.blob, shareFileName(subjectName, gameName, record.startedAt), T.shareFilter, "png");
      setShareStatus(outcome.kind === "saved" ? T.shareSaved : outcome.kind === "cancelled" ? "" : T.shareFailed);
    } finally {
      busy.current = false;
    }
  }

  const dist = summary.distribution;
  return (
    <section className="rs-screen" aria-labelledby="rs-title" style={TIMING_STYLE}>
      <header className="rs-header">
        <span className={`rs-mark${saveFailed ? " rs-mark-failed" : ""}`} aria-hidden="true">
          {saveFailed ? T.headerMarkFailed : T.headerMarkOk}
        </span>
        <div className="rs-header-text">
          <h1 id="rs-title">
            {subjectName} · {gameName}
          </h1>
          <small>{parameterLine + (saveFailed ? T.saveFailedSuffix : "")}</small>
        </div>
        <span className="rs-run">
          {T.runNumber(summary.runNumber) + (summary.streak > 1 ? T.streak(summary.streak) : "")}
        </span>
      </header>
      {saveFailed ? (
        <p className="rs-warning" role="alert">
          {T.saveFailedWarning}
        </p>
      ) : null}

      <div className="rs-main">
        <div className="rs-block rs-headline-block">
          <ScoreCard score={score} title={gameName} subtitle={parameterLine} compact />
          {stars !== null ? (
            <div className="rs-stars" role="img" aria-label={T.stars(stars)}>
              {[0, 1, 2].map((i) => (
                <span
                  key={i}
                  className={`rs-star${i < stars ? " rs-star-lit" : ""}`}
                  style={{ animationDelay: `${i * 0.18}s` }}
                  aria-hidden="true"
                >
                  ★
                </span>
              ))}
            </div>
          ) : null}
          <div className="rs-headline">
            <span className="rs-headline-label">{summary.headlineLabel}</span>
            <strong className="rs-headline-value">
              {summary.headline}
              <small>{summary.headlineUnit === "%" ? "%" : ` ${summary.headlineUnit}`}</small>
            </strong>
          </div>
          {summary.newBest ? <p className="rs-new-best">{T.newBest}</p> : null}
          {statusLine ? <p className="rs-status">{statusLine}</p> : null}
          {badges.length ? (
            <ul className="rs-badges">
              {badges.map((b) => (
                <li key={b.id} className="rs-badge-chip">
                  {b.icon + T.newBadge + b.name}
                </li>
              ))}
            </ul>
          ) : null}
          {summary.comparison ? (
            <p className="rs-comparison">
              <span>{summary.comparison.label}</span>{" "}
              <strong className={summary.comparison.good ? "rs-good" : "rs-bad"}>{summary.comparison.value}</strong>
              {summary.comparison.delta ? <span>{` · ${summary.comparison.delta}`}</span> : null}
            </p>
          ) : null}
          <div className="rs-tiles">
            {summary.tiles.map((tile) => (
              <TileView key={tile.label} tile={tile} />
            ))}
          </div>
          {dist ? (
            <div className="rs-distribution">
              <p className="rs-dist-head">
                {T.distributionTitle}
                <span>{T.distributionWindow(dist.windowMs)}</span> <span className="rs-dist-note">{dist.note}</span>
              </p>
              <div className="rs-dist-bar" aria-hidden="true">
                <span className="rs-dist-early" style={{ width: `${dist.early}%` }} />
                <span className="rs-dist-good" style={{ width: `${dist.good}%` }} />
                <span className="rs-dist-late" style={{ width: `${dist.late}%` }} />
              </div>
              <ul className="rs-dist-legend">
                <li className="rs-legend-early">
                  {T.legendEarly} {dist.early}%
                </li>
                <li className="rs-legend-good">
                  {T.legendGood} {dist.good}%
                </li>
                <li className="rs-legend-late">
                  {T.legendLate} {dist.late}%
                </li>
              </ul>
            </div>
          ) : null}
        </div>

        <div className="rs-block rs-chart-block">
          <div className="rs-chart-head">
            <h2>
              {summary.trend.title} <small>{summary.trend.hint}</small>
            </h2>
            {summary.points.length > 10 ? (
              <div className="rs-windows" role="group">
                {WINDOWS.map((size) => (
                  <button
                    key={size}
                    type="button"
                    className="rs-window"
                    aria-pressed={windowSize === size}
                    onClick={() => setWindowSize(size)}
                  >
                    {size === 0 ? T.windowAll : T.windowRecent(size)}
                  </button>
                ))}
              </div>
            ) : null}
          </div>
          <TrendChart
            points={shownPoints}
            unit={summary.trend.unit}
            higherBetter={summary.higherBetter}
            now={now}
            {...(summary.firstAtTheseSettings ? { emptyText: T.chartEmptySettings } : {})}
          />
          <div className="rs-tiles">
            {summary.summaryTiles.map((tile) => (
              <TileView key={tile.label} tile={tile} />
            ))}
          </div>
        </div>
      </div>

      {/* the next steps stay in reach at the bottom of the window, however long the result */}
      <div className="rs-bar">
        <div className="rs-actions">
          {extraAction ? (
            <button type="button" className="rs-primary" onClick={extraAction.onSelect}>
              {extraAction.label}
            </button>
          ) : null}
          {props.onAgain ? (
            <button type="button" className={extraAction ? "rs-secondary" : "rs-primary"} onClick={props.onAgain}>
              {T.again}
            </button>
          ) : null}
          {props.onAdjust ? (
            <button type="button" className="rs-secondary" onClick={props.onAdjust}>
              {T.adjust}
            </button>
          ) : null}
          <button type="button" className="rs-secondary" onClick={() => void share()}>
            {T.share}
          </button>
          <button type="button" className="rs-secondary" onClick={props.onHome}>
            {T.home}
          </button>
        </div>
        <p className="rs-share-status" role="status" ref={shareStatusLine}>
          {shareStatus}
        </p>
      </div>
      <ShareCard
        ref={cardRef}
        record={record}
        summary={summary}
        subjectName={subjectName}
        gameName={gameName}
        statusLine={statusLine}
        stars={stars}
        brainTag={brainTag}
        org={org}
      />
    </section>
  );
}
