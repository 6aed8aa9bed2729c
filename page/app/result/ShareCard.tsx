// The hidden 1080 × 1920 card that the share picture is rendered from.
import { forwardRef, type CSSProperties } from "react";
import { BRAIN_PICTURE } from "../../art";
import type { SessionRecord } from "../../shell/records";
import { isImageDataUrl, type OrgProfile } from "../../shell/orgProfile";
import type { RunSummary } from "./figures";
import { SHARE_HEIGHT, SHARE_WIDTH } from "./share";
import { SHARE_SPARK, sparkPoints } from "./trend";
import { RESULT_TEXTS as T } from "./texts";

export interface ShareCardProps {
  record: SessionRecord;
  summary: RunSummary;
  subjectName: string;
  gameName: string;
  statusLine: string;
  stars: number | null;
  brainTag: string;
  org: OrgProfile;
}

export const shareCardId = (recordId: string) => `rs-card-${recordId}`;

const GOLD = "#ffd66b";
const INK = "#eaf2ff";

const styles: Record<string, CSSProperties> = {
  card: {
    position: "fixed",
    left: -20000,
    top: 0,
    width: SHARE_WIDTH,
    height: SHARE_HEIGHT,
    boxSizing: "border-box",
    padding: "110px 96px",
    overflow: "hidden",
    color: INK,
    fontFamily: "var(--vx-font-sans)",
    background: "radial-gradient(900px 900px at 50% 38%, #12306a 0%, #081833 55%, #050d1f 85%)",
    backgroundColor: "#050d1f",
    display: "flex",
    flexDirection: "column",
    alignItems: "center",
    textAlign: "center",
  },
  brain: { position: "absolute", left: (SHARE_WIDTH - 1100) / 2, top: 640 - 550, width: 1100, height: 1100, opacity: 0.16 },
  header: { alignSelf: "stretch", display: "flex", alignItems: "center", gap: 24, textAlign: "left", position: "relative" },
  logoTile: { width: 84, height: 84, borderRadius: 20, background: "#fff", display: "flex", alignItems: "center", justifyContent: "center", overflow: "hidden" },
  logo: { width: 72, height: 72, objectFit: "contain" },
  orgName: { fontSize: 38, fontWeight: 700 },
  kicker: { marginTop: 120, fontSize: 34, letterSpacing: 12, color: GOLD, position: "relative" },
  subject: { marginTop: 24, fontSize: 120, fontWeight: 700, lineHeight: 1.1, position: "relative", maxWidth: 888, overflow: "hidden", whiteSpace: "nowrap", textOverflow: "ellipsis" },
  game: { marginTop: 16, fontSize: 40, position: "relative", opacity: 0.9 },
  stars: { marginTop: 24, fontSize: 140, lineHeight: 1, letterSpacing: 8, position: "relative" },
  headline: { marginTop: 24, fontSize: 260, fontWeight: 700, lineHeight: 1, position: "relative" },
  unit: { fontSize: 90, fontWeight: 700, marginLeft: 12 },
  headlineLabel: { marginTop: 16, fontSize: 40, position: "relative" },
  trend: { marginTop: 70, padding: "28px 40px", borderRadius: 40, background: "rgba(234, 242, 255, 0.08)", position: "relative" },
  trendLine: { marginTop: 12, fontSize: 30 },
  tag: { marginTop: 40, fontSize: 32, padding: "12px 32px", borderRadius: 999, background: "rgba(255, 214, 107, 0.16)", color: GOLD, position: "relative" },
  footer: { marginTop: "auto", alignSelf: "stretch", display: "flex", alignItems: "center", gap: 36, textAlign: "left", position: "relative" },
  qrTile: { width: 200, height: 200, borderRadius: 24, background: "#fff", padding: 14, boxSizing: "border-box" },
  qrEmpty: { opacity: 0.3 },
  qr: { width: 172, height: 172, display: "block" },
  footName: { fontSize: 40, fontWeight: 700 },
  footDate: { marginTop: 12, fontSize: 30, opacity: 0.8 },
};

const chineseDate = (at: string) => {
  const d = new Date(at);
  return Number.isNaN(d.getTime()) ? "" : `${d.getFullYear()}年${d.getMonth() + 1}月${d.getDate()}日`;
};

export const ShareCard = forwardRef<HTMLDivElement, ShareCardProps>(function ShareCard(
  { record, summary, subjectName, gameName, statusLine, stars, brainTag, org },
  ref,
) {
  const orgName = org.name.trim() || T.defaultOrg;
  const logo = isImageDataUrl(org.logo) ? org.logo : undefined;
  const qr = isImageDataUrl(org.qr) ? org.qr : undefined;
  const recent = summary.points.slice(-10);
  const spark = sparkPoints(
    recent.map((p) => p.value),
    SHARE_SPARK,
  );
  const trendName = summary.trend.title.replace("趋势", "");
  const first = summary.firstComparison;
  const trendLine =
    T.shareRecent(recent.length) + trendName + (first.value !== T.dash ? ` · ${first.label} ${first.value}` : "");
  return (
    <div id={shareCardId(record.id)} ref={ref} style={styles.card} aria-hidden="true">
      <img src={BRAIN_PICTURE} alt="" style={styles.brain} />
      <div style={styles.header}>
        {logo ? (
          <div style={styles.logoTile}>
            <img src={logo} alt="" style={styles.logo} />
          </div>
        ) : null}
        <div style={styles.orgName}>{orgName}</div>
      </div>
      <div style={styles.kicker}>{T.shareTitle}</div>
      <div style={styles.subject}>{subjectName}</div>
      <div style={styles.game}>{statusLine ? `${gameName} · ${statusLine}` : gameName}</div>
      {stars !== null ? (
        <div style={styles.stars}>
          {[0, 1, 2].map((i) => (
            <span key={i} style={{ color: i < stars ? GOLD : "rgba(234, 242, 255, 0.2)" }}>
              ★
            </span>
          ))}
        </div>
      ) : null}
      <div style={styles.headline}>
        {summary.headline}
        <span style={styles.unit}>{summary.headlineUnit}</span>
      </div>
      <div style={styles.headlineLabel}>{summary.headlineLabel + (summary.newBest ? T.shareNewBest : "")}</div>
      {spark.length >= 2 ? (
        <div style={styles.trend}>
          <svg width={640} height={160} viewBox="0 0 640 160">
            <polyline
              points={spark.map((p) => `${p.x},${p.y}`).join(" ")}
              fill="none"
              stroke={GOLD}
              strokeWidth={6}
              strokeLinejoin="round"
              strokeLinecap="round"
            />
            <circle cx={spark[spark.length - 1]!.x} cy={spark[spark.length - 1]!.y} r={11} fill={GOLD} />
          </svg>
          <div style={styles.trendLine}>{trendLine}</div>
        </div>
      ) : null}
      {brainTag ? <div style={styles.tag}>{brainTag}</div> : null}
      <div style={styles.footer}>
        {/* Without the organisation's own picture its place stays an empty tile, as in the branding preview. */}
        <div style={qr ? styles.qrTile : { ...styles.qrTile, ...styles.qrEmpty }}>
          {qr ? <img src={qr} alt="" style={styles.qr} /> : null}
        </div>
        <div>
          <div style={styles.footName}>{orgName}</div>
          <div style={styles.footDate}>{chineseDate(record.startedAt)}</div>
        </div>
      </div>
    </div>
  );
});
