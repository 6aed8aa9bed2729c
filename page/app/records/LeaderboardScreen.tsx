// Weekly leaderboards over the training subjects of this device.
import { useMemo, useState, type ReactNode } from "react";
import type { SessionRecord } from "../../shell/records";
import { BEAT_GAMES, gameTitle } from "../../play/catalogue";
import {
  bandOfAge,
  boardPosition,
  defaultGameAndLevel,
  rankBoard,
  recordsBySubject,
  weekPeriod,
  type BandId,
  type BoardEntry,
  type BoardId,
} from "./boards";
import { AGE_BANDS, BOARDS, BOARD_TEXTS as T } from "./texts";
import "./records.css";

export interface BoardSubject {
  id: string;
  name: string;
  /** Whole years, or null when the birth date is unknown. */
  age: number | null;
}

export interface LeaderboardScreenProps {
  topBar?: ReactNode;
  /** All rhythm-application records of this device. */
  records: readonly SessionRecord[];
  /** The non-archived subjects with name and age. */
  subjects: readonly BoardSubject[];
  /** The current subject's id; empty when none. */
  currentSubjectId: string;
  now?: Date;
}

const LIST_LIMIT = 50;

const avatarOf = (name: string) => Array.from(name).slice(-1)[0] ?? "";

function valueText(board: BoardId, value: number): string {
  if (board === "streak") return `${value}${T.days}`;
  if (board === "progress") return `${value > 0 ? "+" : ""}${value}%`;
  return `${value}%`;
}

export function LeaderboardScreen(props: LeaderboardScreenProps) {
  const { records, subjects, currentSubjectId } = props;
  const now = props.now ?? new Date();
  const bySubject = useMemo(() => recordsBySubject(records), [records]);
  const me = subjects.find((s) => s.id === currentSubjectId) ?? null;
  const initial = useMemo(() => defaultGameAndLevel(bySubject.get(currentSubjectId) ?? []), [bySubject, currentSubjectId]);
  const [game, setGame] = useState(initial.game);
  const [level, setLevel] = useState(initial.level);
  const [band, setBand] = useState<BandId>(bandOfAge(me?.age) ?? "7-9");
  const [board, setBoard] = useState<BoardId>("age");
  const nowMs = now.getTime();
  const ranking = useMemo(
    () => rankBoard({ board, game, level, band }, bySubject, subjects, new Date(nowMs)),
    [board, game, level, band, bySubject, subjects, nowMs],
  );
  const position = boardPosition(ranking, currentSubjectId);
  const title = gameTitle(game);
  const levelBoard = board === "age" || board === "all";
  const bandLabel = AGE_BANDS.find((b) => b.id === band)?.label ?? "";
  const sub = board === "progress" ? T.progressSub : board === "streak" ? T.streakSub : T.levelSub(title, level);
  const emptyHint = levelBoard ? T.emptyLevel(title, level) : board === "progress" ? T.emptyProgress : T.emptyStreak;
  const podium = [ranking[1], ranking[0], ranking[2]];
  const isMe = (entry: BoardEntry) => entry.subject.id === currentSubjectId;

  return (
    <section className="lb-screen">
      {props.topBar}
      <header className="rec-head">
        <h1>{T.heading}</h1>
        <p>{T.period(weekPeriod(now))}</p>
      </header>
      {levelBoard ? (
        <div className="lb-controls">
          <select aria-label={T.game} value={game} onChange={(e) => setGame(e.target.value)}>
            {BEAT_GAMES.map((task) => (
              <option key={task} value={task}>
                {gameTitle(task)}
              </option>
            ))}
          </select>
          <div className="lb-stepper">
            <button type="button" aria-label={T.prevLevel} disabled={level <= 1} onClick={() => setLevel((n) => Math.max(1, n - 1))}>
              ‹
            </button>
            <span>{T.level(level)}</span>
            <button type="button" aria-label={T.nextLevel} disabled={level >= 10} onClick={() => setLevel((n) => Math.min(10, n + 1))}>
              ›
            </button>
          </div>
        </div>
      ) : null}
      <div className="lb-boards" role="tablist" aria-label={T.boardsName}>
        {BOARDS.map((b) => (
          <button key={b.id} type="button" role="tab" aria-selected={board === b.id} onClick={() => setBoard(b.id)}>
            {b.id === "age" ? `${b.label} · ${bandLabel}` : b.label}
          </button>
        ))}
      </div>
      {board === "age" ? (
        <div className="lb-bands" role="group" aria-label={T.bandsName}>
          {AGE_BANDS.map((b) => (
            <button key={b.id} type="button" aria-pressed={band === b.id} onClick={() => setBand(b.id)}>
              {b.label}
            </button>
          ))}
        </div>
      ) : null}
      <p className="lb-sub">{sub}</p>

      {ranking.length === 0 ? (
        <div className="rec-card lb-empty">
          <strong>{T.empty}</strong>
          <p>{emptyHint}</p>
        </div>
      ) : (
        <>
          <ol className="lb-podium">
            {podium.map((entry, i) => {
              const place = i === 0 ? 2 : i === 1 ? 1 : 3;
              if (!entry) return <li key={place} className={`lb-step lb-step-${place} lb-step-empty`} aria-hidden="true" />;
              return (
                <li key={place} className={`lb-step lb-step-${place}${isMe(entry) ? " lb-me" : ""}`}>
                  {place === 1 ? (
                    <span className="lb-crown" aria-hidden="true">
                      {T.crown}
                    </span>
                  ) : null}
                  <span className="lb-avatar" aria-hidden="true">
                    {avatarOf(entry.subject.name)}
                  </span>
                  <strong className="lb-name">{entry.subject.name}</strong>
                  {entry.subject.age !== null ? <small>{T.age(entry.subject.age)}</small> : null}
                  <span className="lb-block">
                    <strong>{valueText(board, entry.value)}</strong>
                    <span>{place}</span>
                  </span>
                </li>
              );
            })}
          </ol>
          {ranking.length > 3 ? (
            <ol className="lb-rows" start={4}>
              {ranking.slice(3, LIST_LIMIT).map((entry, i) => (
                <li key={entry.subject.id} className={`lb-row${isMe(entry) ? " lb-me" : ""}`}>
                  <span className="lb-place">{i + 4}</span>
                  <span className="lb-avatar" aria-hidden="true">
                    {avatarOf(entry.subject.name)}
                  </span>
                  <span className="lb-name">
                    {entry.subject.name + (entry.subject.age !== null ? ` · ${T.age(entry.subject.age)}` : "")}
                  </span>
                  <strong>{valueText(board, entry.value)}</strong>
                </li>
              ))}
            </ol>
          ) : null}
        </>
      )}

      {me ? (
        <footer className="lb-mine lb-me">
          {position ? <span className="lb-place">{position.place}</span> : null}
          <span className="lb-avatar" aria-hidden="true">
            {avatarOf(me.name)}
          </span>
          <span className="lb-name">{me.name + T.me}</span>
          {position ? (
            position.place === 1 ? (
              <span className="rec-chip rec-good">{T.keepFirst}</span>
            ) : position.gap > 0 ? (
              <span className="rec-chip">
                {(board === "streak" ? T.moreDays(position.gap) : T.morePercent(position.gap)) + ` · ${position.goal}`}
              </span>
            ) : null
          ) : (
            <span className="lb-note">{board === "age" && bandOfAge(me.age) !== band ? T.otherBand : T.notListed}</span>
          )}
          {position ? <strong>{valueText(board, position.entry.value)}</strong> : null}
        </footer>
      ) : null}
    </section>
  );
}
