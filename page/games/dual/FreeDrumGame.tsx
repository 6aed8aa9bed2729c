// Free drumming: two pads that sound each hand's drum voice the moment they are struck. No
// beat, no scoring; nothing is saved.
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent } from "react";
import { keyLabel, loadDualKeyBindings, loadPedalBindings } from "../../rhythm/keys";
import { drumVoices } from "../../rhythm/sounds";
import { useKeyboardTapInput } from "../../rhythm/useKeyboardTapInput";
import { ScreenTapGate } from "../beat/screenTap";
import { browserAudioDeps, playStroke, resumeBounded, SoundingNodes, type AudioDeps } from "./audio";
import { HANDS, type DualRhythmConfig, type Hand } from "./patterns";
import { RhythmHandIcon } from "./RhythmHandIcon";
import { useDualWristTaps } from "./wristTaps";
import * as T from "./texts";
import "./dual.css";
import { closeWhenAnswering } from "../../rhythm/audioStall";

export interface FreeDrumGameProps {
  config: DualRhythmConfig;
  /** Per cent, 0 to 300. */
  effectsVolume: number;
  cancel: () => void;
  deps?: Partial<AudioDeps>;
}

const STROKE_DELAY_S = 0.005;

/** The volume strikes play at: the effects volume, else 100 once sound is turned on, else silent. */
export const effectiveVolume = (effectsVolume: number, soundOn: boolean): number =>
  effectsVolume > 0 ? effectsVolume : soundOn ? 100 : 0;

export function FreeDrumGame(props: FreeDrumGameProps) {
  const latest = useRef(props);
  latest.current = props;
  const [bindings] = useState(() => ({ keys: loadDualKeyBindings(), pedals: loadPedalBindings() }));
  const [strikes, setStrikes] = useState<Record<Hand, number>>({ left: 0, right: 0 });
  const [soundOn, setSoundOn] = useState(false);
  const [audioFailed, setAudioFailed] = useState(false);
  const context = useRef<AudioContext | null>(null);
  const nodes = useRef(new SoundingNodes());
  const mounted = useRef(true);
  const gates = useRef({ left: new ScreenTapGate(), right: new ScreenTapGate() });
  const soundOnRef = useRef(soundOn);
  soundOnRef.current = soundOn;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      nodes.current.stopAll();
      const ctx = context.current;
      context.current = null;
      if (ctx) closeWhenAnswering(ctx);
    };
  }, []);

  const deps = (): AudioDeps => ({ ...browserAudioDeps(), ...latest.current.deps });

  /** The running context, or null (with the failure shown) when it cannot start. */
  const audio = async (): Promise<AudioContext | null> => {
    let ctx = context.current;
    if (!ctx || ctx.state === "closed") {
      try {
        ctx = deps().createContext();
      } catch {
        setAudioFailed(true);
        return null;
      }
      context.current = ctx;
    }
    const running = ctx.state === "running" || (await resumeBounded(ctx, deps()));
    if (!mounted.current || context.current !== ctx) return null;
    if (!running) {
      setAudioFailed(true);
      return null;
    }
    setAudioFailed(false);
    return ctx;
  };

  const strike = (hand: Hand) => {
    if (!mounted.current) return;
    setStrikes((s) => ({ ...s, [hand]: s[hand] + 1 }));
    const volume = effectiveVolume(latest.current.effectsVolume, soundOnRef.current);
    if (volume <= 0) return;
    void audio().then((ctx) => {
      if (!ctx) return;
      const voice = hand === "left" ? latest.current.config.leftVoice : latest.current.config.rightVoice;
      playStroke(ctx, nodes.current, voice, ctx.currentTime + STROKE_DELAY_S, volume, false);
    });
  };

  useKeyboardTapInput({ mode: "dual", onTap: (hand) => strike(hand) });
  useDualWristTaps((tap) => strike(tap.hand));

  const onPointerDown = (hand: Hand) => (event: PointerEvent<HTMLButtonElement>) => {
    if (!gates.current[hand].pointerDown(event.button, event.isPrimary)) return;
    event.preventDefault();
    strike(hand);
  };
  const onClick = (hand: Hand) => (event: MouseEvent<HTMLButtonElement>) => {
    if (event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
    if (gates.current[hand].click(event.detail)) strike(hand);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if ((event.key === " " || event.key === "Enter") && (event.repeat || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey)) {
      event.preventDefault();
    }
  };

  const volume = effectiveVolume(props.effectsVolume, soundOn);
  const voiceLabel = (voice: string) => drumVoices.find((v) => v.value === voice)?.label ?? voice;

  return (
    <div className="vx-free-drum" onKeyDown={onKeyDown}>
      <header className="vx-free-drum__top">
        <button type="button" className="vx-button" onClick={() => props.cancel()}>
          {T.BACK_TO_SETTINGS}
        </button>
        <h1 className="vx-free-drum__title">{T.FREE_TITLE}</h1>
      </header>
      <div className="vx-free-drum__intro">
        <h2>{T.FREE_HEADING}</h2>
        <p>{T.FREE_LINE}</p>
      </div>
      <div className="vx-free-drum__pads" role="group" aria-label={T.PADS_GROUP}>
        {HANDS.map((hand) => {
          const pedal = bindings.pedals[hand];
          return (
            <button
              key={hand}
              type="button"
              className="vx-free-drum__pad"
              data-hand={hand}
              data-strikes={strikes[hand]}
              aria-label={T.PAD_NAME(hand)}
              onPointerDown={onPointerDown(hand)}
              onClick={onClick(hand)}
            >
              {strikes[hand] > 0 && <span key={strikes[hand]} className="vx-free-drum__flash" aria-hidden="true" />}
              <RhythmHandIcon hand={hand} />
              <span>{T.HAND_NAMES[hand]}</span>
              <span className="vx-free-drum__voice">{voiceLabel(hand === "left" ? props.config.leftVoice : props.config.rightVoice)}</span>
              <span className="vx-free-drum__keys">
                {keyLabel(bindings.keys[hand])}
                {pedal ? `${T.KEY_PEDAL_SEPARATOR}${T.PEDAL_NAMES[hand]}` : ""}
              </span>
            </button>
          );
        })}
      </div>
      <p className="vx-free-drum__status" role="status">
        {volume <= 0 ? (
          <>
            <span>{T.MUTED}</span>
            <button type="button" className="vx-button" onClick={() => setSoundOn(true)}>
              {T.SOUND_ON}
            </button>
          </>
        ) : audioFailed ? (
          <>
            <span>{T.FREE_AUDIO_FAILED}</span>
            <button type="button" className="vx-button" onClick={() => void audio()}>
              {T.RETRY_SOUND}
            </button>
          </>
        ) : null}
      </p>
    </div>
  );
}
