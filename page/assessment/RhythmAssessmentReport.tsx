// The report of one timing assessment: type, figures, strip chart, records, and its PDF export.
import { useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import type { AssessmentProfile, LifeGroup } from "./profile";
import { isAssessmentRecord } from "./record";
import { screenPhraseCount } from "./classify";
import {
  TIMING_COLOURS,
  bandLabel,
  buildReportModel,
  countsLine,
  exportFileName,
  headerLine,
  offsetText,
  rateText,
  recordRows,
  spreadText,
  stripChart,
  typeColour,
  typeName,
  type RecordRow,
  type ReportModel,
  type ReportParticipant,
} from "./reportModel";
import {
  FIRST_PAGE_HEIGHT,
  buildReportPdf,
  exportFailureText,
  recordSlices,
  savePdf,
  type ExportPage,
  type SaveDeps,
} from "./reportExport";
import { REPORT_TEXTS as T } from "./texts";
import "./assessment.css";

export interface RhythmAssessmentReportProps {
  participant: ReportParticipant;
  session: unknown;
  saveFailed?: boolean;
  onRetrySave?: () => void;
  onRetry: () => void;
  onDone: () => void;
  onPrescribe?: (profile: AssessmentProfile) => void;
  /** Where the PDF goes; the shell's dialog and file plug-ins by default. */
  saveDeps?: SaveDeps;
}

const RING_R = 170;
const RING_C = 2 * Math.PI * RING_R;
const CHART_W = 1800;
const CHART_H = 140;

export const REPORT_PAGE_ID = "as-report-page";
export const PDF_REPORT_ID = "as-pdf-report";
export const DETAIL_PAGE_ID = "as-pdf-detail";
export const recordsPageId = (i: number) => `as-pdf-records-${i}`;

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

export function RhythmAssessmentReport(props: RhythmAssessmentReportProps) {
  const { participant, session } = props;
  if (!isAssessmentRecord(session) || session.participantId !== participant.id) {
    const other = isAssessmentRecord(session);
    return (
      <main className="as-report as-unavailable">
        <h1>{T.unavailableTitle}</h1>
        <p>{other ? T.otherParticipant : T.incompleteRecord}</p>
        <button type="button" className="as-button" onClick={props.onDone}>
          {T.backHome}
        </button>
      </main>
    );
  }
  return <ReportBody {...props} session={session} />;
}

function ReportBody(props: RhythmAssessmentReportProps & { session: Parameters<typeof buildReportModel>[1] }) {
  const { participant, session, saveFailed, onRetrySave, onRetry, onDone, onPrescribe } = props;
  const model = useMemo(() => buildReportModel(participant, session), [participant, session]);
  const rows = useMemo(
    () => recordRows(model.summary.trials, session.rhythmAssessment.expectedAtMs),
    [model, session],
  );
  const [recordsOpen, setRecordsOpen] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [status, setStatus] = useState("");
  const [error, setError] = useState("");
  const exportingRef = useRef(false);
  const root = useRef<HTMLDivElement>(null);
  const { summary, conclusive, profile } = model;

  const exportPdf = async () => {
    if (exportingRef.current) return;
    exportingRef.current = true;
    setExporting(true);
    setStatus("");
    setError("");
    try {
      await nextFrame(); // the off-screen pages render with the exporting flag
      const slices = recordSlices(rows.length);
      const pages: ExportPage[] = [{ elementId: PDF_REPORT_ID, height: FIRST_PAGE_HEIGHT }];
      if (conclusive) pages.push({ elementId: DETAIL_PAGE_ID });
      // the records pages are captured as high as their rows are laid out
      slices.forEach((_, i) => pages.push({ elementId: recordsPageId(i) }));
      const bytes = await buildReportPdf(root.current ?? document, pages);
      const outcome = await savePdf(bytes, exportFileName(participant.name, model.timeText), props.saveDeps);
      setStatus(outcome.message);
    } catch (failure) {
      setError(exportFailureText(failure));
    } finally {
      exportingRef.current = false;
      setExporting(false);
    }
  };

  return (
    <div className="as-report" ref={root}>
      {saveFailed && (
        <div className="as-alert" role="alert">
          <span>{T.notSaved}</span>
          {onRetrySave && (
            <button type="button" className="as-button" onClick={onRetrySave}>
              {T.retrySave}
            </button>
          )}
        </div>
      )}
      <ReportPage model={model} id={REPORT_PAGE_ID} />
      {/* the actions stay in reach at the bottom of the window, however long the report */}
      <div className="as-report-bar">
        <div className="as-report-actions">
          <button type="button" className="as-button" onClick={() => setRecordsOpen(true)}>
            {T.records}
          </button>
          <button type="button" className="as-button" disabled={exporting} onClick={onRetry}>
            {T.retry}
          </button>
          <button type="button" className="as-button" disabled={exporting} onClick={() => void exportPdf()}>
            {exporting ? T.exporting : T.exportPdf}
          </button>
          {conclusive && onPrescribe && (
            <button type="button" className="as-button as-primary" disabled={exporting} onClick={() => onPrescribe(profile)}>
              {T.prescribe}
            </button>
          )}
          <button type="button" className="as-button" disabled={exporting} onClick={onDone}>
            {T.home}
          </button>
        </div>
        {/* always there, so that a status appearing never grows the bar over the report */}
        <p className={error ? "as-message" : "as-status"} role="status">
          {error || status}
        </p>
      </div>
      {recordsOpen && <RecordsDialog model={model} rows={rows} onClose={() => setRecordsOpen(false)} />}
      {exporting && (
        <div className="as-pdf-stage" data-export-stage="" aria-hidden="true">
          <ReportPage model={model} id={PDF_REPORT_ID} look="as-look-export" exportPage />
          {conclusive && <DetailPage model={model} />}
          {recordSlices(rows.length).map((slice, i) => (
            <section key={i} id={recordsPageId(i)} className="as-records-page as-look-records" data-export-page="">
              <ReportHeader model={model} />
              <RecordsTable model={model} rows={rows.slice(slice.from, slice.to)} />
            </section>
          ))}
        </div>
      )}
    </div>
  );
}

function ReportPage({ model, id, look, exportPage }: { model: ReportModel; id: string; look?: string; exportPage?: boolean }) {
  const { summary, conclusive, profile } = model;
  const hitArc = summary.hitRate === null ? 0 : (RING_C * Math.min(100, Math.max(0, summary.hitRate))) / 100;
  const groups = (from: number) =>
    profile.life.slice(from, from + 2).map((group) => (
      <LifeGroupView key={group.title} group={group} count={screenPhraseCount(profile.band)} />
    ));
  return (
    <article id={id} className={`as-report-page${look ? ` ${look}` : ""}`} data-export-page={exportPage ? "" : undefined}>
      <ReportHeader model={model} />
      {model.notice && <p className="as-notice">{model.notice}</p>}
      <div className="as-report-grid">
        <section className="as-life as-life-left">
          {conclusive && (
            <>
              <h2>{T.lifeHeading(bandLabel(model))}</h2>
              {groups(0)}
            </>
          )}
        </section>
        <section className="as-centre">
          <svg viewBox="0 0 440 440" className="as-report-ring" role="img" aria-label={`${T.keptUp} ${rateText(summary.hitRate)}`}>
            <circle cx="220" cy="220" r={RING_R} className="as-ring-track" style={{ strokeWidth: 22 }} />
            {hitArc > 0 && (
              <circle
                cx="220"
                cy="220"
                r={RING_R}
                fill="none"
                stroke={conclusive ? typeColour(model) : TIMING_COLOURS.onTime}
                strokeWidth={22}
                strokeLinecap="round"
                strokeDasharray={`${hitArc} ${RING_C}`}
                transform="rotate(-90 220 220)"
              />
            )}
            <text x="220" y="195" textAnchor="middle" className="as-ring-caption">
              {T.keptUp}
            </text>
            <text x="220" y="260" textAnchor="middle" className="as-ring-value">
              {rateText(summary.hitRate)}
            </text>
          </svg>
          <p className={conclusive ? "as-type as-type-named" : "as-type"} style={conclusive ? typeStyle(model) : undefined}>
            <span>{typeName(model)}</span>
          </p>
          {conclusive && <p className="as-headline">{profile.headline}</p>}
          <dl className="as-figures">
            <div>
              <dt>{T.mostly}</dt>
              <dd>{offsetText(model)}</dd>
            </div>
            <div>
              <dt>{T.spread}</dt>
              <dd>{spreadText(model)}</dd>
            </div>
          </dl>
        </section>
        <section className="as-life as-life-right">{conclusive && groups(2)}</section>
      </div>
      <StripChart model={model} />
      <p className="as-legend">
        <span className="as-tone-early">{T.legendEarly + rateText(summary.earlyRate)}</span>
        <span className="as-tone-late">{T.legendLate + rateText(summary.lateRate)}</span>
        {summary.exactCount > 0 && <span className="as-tone-onTime">{T.legendExact + rateText(summary.exactRate)}</span>}
        <span className="as-tone-miss">{T.legendMissed + summary.missedCount}</span>
      </p>
    </article>
  );
}

/** The type's colour: the name's own colour on the dark exported pages, its chip on the light screen. */
const typeStyle = (model: ReportModel) => ({ "--as-type-colour": typeColour(model) }) as CSSProperties;

function ReportHeader({ model }: { model: ReportModel }) {
  return (
    <header className="as-report-head">
      <div>
        <strong className="as-report-name">{model.name}</strong>
        <span className="as-report-when">{headerLine(model)}</span>
      </div>
      <h1>{T.title}</h1>
    </header>
  );
}

function LifeGroupView({ group, count, numbered = false }: { group: LifeGroup; count: number; numbered?: boolean }) {
  const items = group.items.slice(0, count).map((item) => <li key={item}>{item}</li>);
  return (
    <div className="as-life-group">
      <h3>{group.title}</h3>
      {numbered ? <ol>{items}</ol> : <ul>{items}</ul>}
    </div>
  );
}

function StripChart({ model }: { model: ReportModel }) {
  const trials = model.summary.trials;
  const chart = stripChart(trials, CHART_W, CHART_H);
  return (
    <svg className="as-chart" viewBox={`0 0 ${CHART_W} ${CHART_H}`} role="img" aria-label={T.chartLabel}>
      {chart.dots.length > 0 && (
        <>
          <rect
            x={20}
            y={chart.bandTop}
            width={CHART_W - 20}
            height={chart.bandBottom - chart.bandTop}
            rx={10}
            fill={TIMING_COLOURS.onTime}
            fillOpacity={0.08}
          />
          <line x1={20} x2={CHART_W} y1={chart.middle} y2={chart.middle} stroke={TIMING_COLOURS.onTime} strokeOpacity={0.4} strokeDasharray="4 6" />
          <text x={0} y={16} className="as-chart-label as-tone-early">
            {T.early}
          </text>
          <text x={0} y={CHART_H - 4} className="as-chart-label as-tone-late">
            {T.late}
          </text>
          {chart.dots.map((dot, i) =>
            dot.missed ? (
              <circle key={i} cx={dot.x} cy={dot.y} r={dot.r} fill="none" stroke={dot.colour} strokeWidth={Math.max(2, chart.u / 3)} />
            ) : (
              <circle key={i} cx={dot.x} cy={dot.y} r={dot.r} fill={dot.colour} />
            ),
          )}
        </>
      )}
    </svg>
  );
}

function RecordsTable({ model, rows }: { model: ReportModel; rows: readonly RecordRow[] }) {
  return (
    <div className="as-records">
      <h2>{T.records}</h2>
      <p>{countsLine(model.summary)}</p>
      {rows.length === 0 ? (
        <p>{T.noRows}</p>
      ) : (
        <table className="as-records-table">
          <thead>
            <tr>
              {T.columns.map((c) => (
                <th key={c} scope="col">
                  {c}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.key} className={`as-row-${row.kind}`}>
                <td>{row.beat}</td>
                <td>{row.expected}</td>
                <td>{row.tapped}</td>
                <td>{row.result}</td>
                <td className={row.offsetTone ? `as-tone-${row.offsetTone}` : undefined}>{row.offset}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

function RecordsDialog({ model, rows, onClose }: { model: ReportModel; rows: readonly RecordRow[]; onClose: () => void }) {
  const closeButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const opener = document.activeElement as HTMLElement | null;
    closeButton.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        onClose();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      opener?.focus?.();
    };
  }, [onClose]);
  return (
    <div className="as-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="as-dialog" role="dialog" aria-modal="true" aria-label={T.records}>
        <button type="button" className="as-icon-button as-dialog-close" aria-label={T.close} ref={closeButton} onClick={onClose}>
          {T.closeMark}
        </button>
        <RecordsTable model={model} rows={rows} />
      </div>
    </div>
  );
}

function DetailPage({ model }: { model: ReportModel }) {
  const { profile, summary } = model;
  return (
    <section id={DETAIL_PAGE_ID} className="as-detail-page as-look-detail" data-export-page="">
      <ReportHeader model={model} />
      <p className="as-type as-type-named" style={typeStyle(model)}>
        <span>{profile.name}</span>
      </p>
      <p className="as-detail-figures">
        {T.detailFigures(rateText(summary.hitRate), offsetText(model), String(profile.sdMs))}
      </p>
      <h2>{T.lifeHeading(bandLabel(model))}</h2>
      <div className="as-detail-columns">
        {profile.life.map((group) => (
          <LifeGroupView key={group.title} group={group} count={group.items.length} numbered />
        ))}
      </div>
    </section>
  );
}
