// The home screen: the hero, the subject's figures, the prescription strip and the
// game catalogue as cards.
import type { ReactNode } from "react";
import { cardPicture } from "../../art";
import { gameCatalogue } from "../../play/catalogue";
import type { HomeFigures, Tendency } from "../homeFigures";
import { HOME_TEXTS } from "./texts";
import "./home.css";

export interface HomeScreenProps {
  topBar: ReactNode;
  hasSubject: boolean;
  /** The figures of the subject's training records (`homeFigures`). */
  figures: HomeFigures;
  /** The prescription strip of the subject, when it has a prescription. */
  prescriptionStrip?: ReactNode;
  version: string;
  onOpenGame: (task: string) => void;
  onAssessment: () => void;
  onRecords: () => void;
  onLeaderboard: () => void;
  onMembers: () => void;
}

const TENDENCY_TEXT: Record<Tendency, string> = {
  偏快: HOME_TEXTS.tendencyEarly,
  偏慢: HOME_TEXTS.tendencyLate,
  快慢相近: HOME_TEXTS.tendencySteady,
  暂无数据: HOME_TEXTS.none,
};

export function HomeScreen(props: HomeScreenProps) {
  return (
    <div className="home">
      {props.topBar}
      <section className="home-hero">
        <p className="home-kicker">{HOME_TEXTS.kicker}</p>
        <h1>{HOME_TEXTS.heading}</h1>
        <p className="home-lead">{HOME_TEXTS.lead}</p>
      </section>
      {props.hasSubject ? <SubjectPanel {...props} /> : <EmptyPanel onMembers={props.onMembers} />}
      {props.hasSubject && props.prescriptionStrip}
      <section className="home-games" aria-labelledby="home-games-title">
        <h2 id="home-games-title">{HOME_TEXTS.chooseScene}</h2>
        <div className="home-grid">
          {gameCatalogue.map((game) => (
            <button
              key={game.task}
              type="button"
              className="home-card"
              data-task={game.task}
              disabled={!props.hasSubject}
              onClick={() => props.onOpenGame(game.task)}
            >
              <img src={cardPicture(game.task)} alt="" loading="lazy" />
              <span className="home-card-title">{game.title}</span>
              <span className="home-card-tag">{game.tag}</span>
            </button>
          ))}
        </div>
      </section>
      <p className="home-version">
        {HOME_TEXTS.versionPrefix}
        {props.version}
      </p>
    </div>
  );
}

function SubjectPanel({ figures, onAssessment, onRecords, onLeaderboard }: HomeScreenProps) {
  const tapped = figures.tapped > 0;
  const items: [string, string][] = [
    [HOME_TEXTS.figureCount, String(figures.count)],
    [HOME_TEXTS.figureAccuracy, tapped ? `${figures.accuracy}%` : HOME_TEXTS.none],
    [HOME_TEXTS.figureMedian, tapped ? `${figures.medianErrorMs}${HOME_TEXTS.ms}` : HOME_TEXTS.none],
    [HOME_TEXTS.figureTendency, TENDENCY_TEXT[figures.tendency]],
  ];
  return (
    <section className="home-panel">
      <dl className="home-figures">
        {items.map(([label, value]) => (
          <div key={label} className="home-figure">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <div className="home-actions">
        <button type="button" className="home-action home-action-primary" onClick={onAssessment}>
          {HOME_TEXTS.startAssessment}
        </button>
        <button type="button" className="home-action" onClick={onRecords}>
          {HOME_TEXTS.records} <span aria-hidden="true">{HOME_TEXTS.chevron}</span>
        </button>
        <button type="button" className="home-action" onClick={onLeaderboard}>
          {HOME_TEXTS.leaderboard} <span aria-hidden="true">{HOME_TEXTS.chevron}</span>
        </button>
      </div>
    </section>
  );
}

function EmptyPanel({ onMembers }: { onMembers: () => void }) {
  return (
    <section className="home-panel">
      <dl className="home-figures home-figures-empty" />
      <div className="home-actions">
        <button type="button" className="home-action home-action-primary" onClick={onMembers}>
          {HOME_TEXTS.createSubjectFirst}
        </button>
      </div>
    </section>
  );
}
