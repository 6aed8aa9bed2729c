// The two-hand panel in the drawer: note values per hand, common combinations, a rhythm
// preview, the two tap keys (bound by pressing them), drum volume, tap sound and drum voices.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  announceInputCapture,
  defaultDualKeyBindings,
  INPUT_CAPTURE_EVENT,
  keyLabel,
  loadDualKeyBindings,
  loadPedalBindings,
  saveDualKeyBindings,
  validateDualKeyBindings,
  validatePedalBindings,
  type DualKeyBindings,
  type Hand,
} from "../../rhythm/keys";
import { normalizeVolume } from "../../rhythm/soundSettings";
import { drumVoices, previewDrumVoice } from "../../rhythm/sounds";
import { NOTE_VALUES, type DualRhythmConfig } from "../../games/dual/patterns";
import { DUAL_COMBINATIONS, dualChange, leftNoteOf, previewMarks, rightNoteOf } from "./dualOptions";
import {
  DUAL_COMBO_VALUE,
  DUAL_COMBOS,
  DUAL_COMBOS_NOTE,
  DUAL_DRUM_KIT,
  DUAL_DRUM_VOLUME,
  DUAL_HEADING,
  DUAL_KEY_CANCEL,
  DUAL_KEY_CANCELLED,
  DUAL_KEY_CARD,
  DUAL_KEY_CLICK,
  DUAL_KEY_NOT_SAVED,
  DUAL_KEY_PRESS_NEW,
  DUAL_KEY_PROMPT,
  DUAL_KEY_SAVED,
  DUAL_KEY_SINGLE,
  DUAL_KEYS_HEADING,
  DUAL_KEYS_RESET,
  DUAL_KEYS_RESET_SAVED,
  DUAL_KEYS_SECTION,
  DUAL_KEYS_SUMMARY,
  DUAL_NOTE_NAME,
  DUAL_NOTE_TITLE,
  DUAL_PER_BEAT,
  DUAL_PREVIEW,
  DUAL_SWAP,
  DUAL_SWAP_SIGN,
  DUAL_TAP_SOUND,
  DUAL_TAP_SOUND_HEADING,
  DUAL_TEMPO_LINE,
  DUAL_TRY,
  HAND_NAMES,
} from "./texts";

export interface DualSettingsPanelProps {
  config: DualRhythmConfig;
  bpm: number;
  effectsVolume: number;
  onConfigChange: (config: DualRhythmConfig) => void;
  onEffectsVolumeChange: (volume: number) => void;
}

const HANDS: readonly Hand[] = ["left", "right"];

/** The message for a new key of `hand`, and the pair to store when it is valid. */
export function checkDualKey(keys: DualKeyBindings, hand: Hand, code: string): { error: string } | { pair: DualKeyBindings } {
  const pair = { ...keys, [hand]: code };
  const message = validateDualKeyBindings(pair) ?? validatePedalBindings(loadPedalBindings(), pair);
  return message ? { error: message } : { pair };
}

export function DualSettingsPanel({ config, bpm, effectsVolume, onConfigChange, onEffectsVolumeChange }: DualSettingsPanelProps) {
  const freePlay = config.practiceMode === "freePlay";
  const left = leftNoteOf(config);
  const right = rightNoteOf(config);
  const change = (part: Partial<DualRhythmConfig>) => onConfigChange(dualChange(config, part));
  const voiceOf = (hand: Hand) => (hand === "left" ? config.leftVoice : config.rightVoice);

  return (
    <section className="vx-panel vx-dual-panel" aria-label={DUAL_HEADING}>
      {!freePlay && (
        <>
          <div className="vx-panel__head">
            <h4>{DUAL_HEADING}</h4>
            <button
              type="button"
              className="vx-button vx-button--small"
              onClick={() => change({ leftNote: right.value, rightNote: left.value })}
            >
              <span aria-hidden="true">{DUAL_SWAP_SIGN}</span> {DUAL_SWAP}
            </button>
          </div>
          <p className="vx-note">{DUAL_TEMPO_LINE(bpm)}</p>
          {HANDS.map((hand) => {
            const current = hand === "left" ? left : right;
            const name = HAND_NAMES[hand];
            return (
              <div key={hand} className="vx-field">
                <h4>{DUAL_NOTE_TITLE(name)}</h4>
                <div className="vx-choice-row">
                  {NOTE_VALUES.map((note) => (
                    <button
                      key={note.value}
                      type="button"
                      className="vx-choice"
                      aria-pressed={current.value === note.value}
                      aria-label={DUAL_NOTE_NAME(name, note.label, note.subdivision)}
                      onClick={() => change(hand === "left" ? { leftNote: note.value } : { rightNote: note.value })}
                    >
                      <span className="vx-choice__symbol">{note.symbol}</span>
                      <span className="vx-choice__title">{note.label}</span>
                      <span className="vx-choice__detail">{DUAL_PER_BEAT(note.subdivision)}</span>
                    </button>
                  ))}
                </div>
              </div>
            );
          })}
          <div className="vx-field">
            <h4>
              {DUAL_COMBOS} <small>{DUAL_COMBOS_NOTE}</small>
            </h4>
            <div className="vx-choice-row">
              {DUAL_COMBINATIONS.map((combo) => {
                const l = NOTE_VALUES.find((n) => n.value === combo.left)!;
                const r = NOTE_VALUES.find((n) => n.value === combo.right)!;
                return (
                  <button
                    key={combo.label}
                    type="button"
                    className="vx-choice"
                    aria-pressed={left.value === combo.left && right.value === combo.right}
                    onClick={() => change({ leftNote: combo.left, rightNote: combo.right })}
                  >
                    <span className="vx-choice__title">{DUAL_COMBO_VALUE(l.subdivision, r.subdivision)}</span>
                    <span className="vx-choice__detail">{combo.label}</span>
                  </button>
                );
              })}
            </div>
          </div>
          <details className="vx-dual-preview">
            <summary>{DUAL_PREVIEW}</summary>
            <div className="vx-dual-preview__track">
              {[0, 1, 2, 3].map((beat) => (
                <span key={beat} className="vx-dual-preview__beat" style={{ left: `${beat * 25}%` }}>
                  {beat + 1}
                </span>
              ))}
              {HANDS.map((hand) => (
                <div key={hand} className={`vx-dual-preview__lane vx-dual-preview__lane--${hand}`}>
                  {previewMarks((hand === "left" ? left : right).subdivision).map((mark) => (
                    <span
                      key={mark.at}
                      className={`vx-dual-preview__mark${mark.onBeat ? " vx-dual-preview__mark--beat" : ""}`}
                      style={{ left: `${mark.at}%` }}
                    />
                  ))}
                </div>
              ))}
            </div>
          </details>
        </>
      )}

      <DualKeysSection
        freePlay={freePlay}
        config={config}
        effectsVolume={effectsVolume}
        onEffectsVolumeChange={onEffectsVolumeChange}
        onChange={change}
        voiceOf={voiceOf}
      />
    </section>
  );
}

function DualKeysSection({
  freePlay,
  config,
  effectsVolume,
  onEffectsVolumeChange,
  onChange,
  voiceOf,
}: {
  freePlay: boolean;
  config: DualRhythmConfig;
  effectsVolume: number;
  onEffectsVolumeChange: (volume: number) => void;
  onChange: (part: Partial<DualRhythmConfig>) => void;
  voiceOf: (hand: Hand) => string;
}) {
  const [open, setOpen] = useState(freePlay);
  const [keys, setKeys] = useState<DualKeyBindings>(() => loadDualKeyBindings());
  const [capturing, setCapturing] = useState<Hand | null>(null);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);
  const keysRef = useRef(keys);
  keysRef.current = keys;

  const cancel = useCallback((text: string | null) => {
    setCapturing(null);
    if (text) setMessage({ text, error: false });
  }, []);

  useEffect(() => {
    if (open) setKeys(loadDualKeyBindings());
    else setCapturing(null);
  }, [open]);

  useEffect(() => {
    const onCapture = (event: Event) => {
      if ((event as CustomEvent<unknown>).detail !== "keyboard") setCapturing(null);
    };
    window.addEventListener(INPUT_CAPTURE_EVENT, onCapture);
    return () => window.removeEventListener(INPUT_CAPTURE_EVENT, onCapture);
  }, []);

  useEffect(() => {
    if (!capturing || !open) return undefined;
    const hand = capturing;
    const onKeyDown = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.repeat) return;
      if (event.code === "Escape" || event.key === "Escape") {
        cancel(DUAL_KEY_CANCELLED);
        return;
      }
      if (event.ctrlKey || event.metaKey || event.altKey) {
        setMessage({ text: DUAL_KEY_SINGLE, error: true });
        return;
      }
      const checked = checkDualKey(keysRef.current, hand, event.code);
      if ("error" in checked) {
        setMessage({ text: checked.error, error: true });
        return;
      }
      setCapturing(null);
      if (saveDualKeyBindings(checked.pair)) {
        setKeys(checked.pair);
        setMessage({ text: DUAL_KEY_SAVED(HAND_NAMES[hand], keyLabel(event.code)), error: false });
      } else {
        setMessage({ text: DUAL_KEY_NOT_SAVED, error: true });
      }
    };
    const onKeyUp = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    const onBlur = () => cancel(DUAL_KEY_CANCELLED);
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("blur", onBlur);
    };
  }, [capturing, open, cancel]);

  const reset = () => {
    setCapturing(null);
    const pair = { ...defaultDualKeyBindings };
    const error = validatePedalBindings(loadPedalBindings(), pair);
    if (error) {
      setMessage({ text: error, error: true });
      return;
    }
    if (saveDualKeyBindings(pair)) {
      setKeys(pair);
      setMessage({ text: DUAL_KEYS_RESET_SAVED(keyLabel(pair.left), keyLabel(pair.right)), error: false });
    } else {
      setMessage({ text: DUAL_KEY_NOT_SAVED, error: true });
    }
  };

  const status = message?.text ?? (capturing ? DUAL_KEY_PROMPT(HAND_NAMES[capturing]) : "");
  return (
    <details className="vx-dual-keys" open={open} onToggle={(e) => setOpen((e.target as HTMLDetailsElement).open)}>
      <summary>
        {DUAL_KEYS_SECTION} <small>{DUAL_KEYS_SUMMARY(keyLabel(keys.left), keyLabel(keys.right))}</small>
      </summary>
      <div className="vx-panel__head">
        <h4>{DUAL_KEYS_HEADING}</h4>
        <button type="button" className="vx-button vx-button--small" onClick={reset}>
          {DUAL_KEYS_RESET}
        </button>
      </div>
      <div className="vx-key-cards">
        {HANDS.map((hand) => (
          <button
            key={hand}
            type="button"
            className={`vx-key-card vx-key-card--${hand}`}
            aria-pressed={capturing === hand}
            onClick={() => {
              announceInputCapture("keyboard");
              setMessage(null);
              setCapturing(hand);
            }}
          >
            <span>{DUAL_KEY_CARD(HAND_NAMES[hand])}</span>
            <small>{capturing === hand ? DUAL_KEY_PRESS_NEW : DUAL_KEY_CLICK}</small>
            <strong>{keyLabel(keys[hand])}</strong>
          </button>
        ))}
      </div>
      {capturing && (
        <button type="button" className="vx-button vx-button--small vx-button--quiet" onClick={() => cancel(DUAL_KEY_CANCELLED)}>
          {DUAL_KEY_CANCEL}
        </button>
      )}
      <p className={`vx-panel__message${message?.error ? " vx-panel__message--error" : ""}`} role="status" aria-live="polite">
        {status}
      </p>

      <label className="vx-drawer__slider">
        <span>{DUAL_DRUM_VOLUME}</span>
        <input
          type="range"
          min={0}
          max={300}
          step={10}
          value={effectsVolume}
          onChange={(e) => onEffectsVolumeChange(normalizeVolume(e.target.value))}
        />
        <output>{effectsVolume}%</output>
      </label>

      {!freePlay && (
        <div className="vx-field">
          <h4>{DUAL_TAP_SOUND_HEADING}</h4>
          <label className="vx-field vx-field--row">
            <input
              type="checkbox"
              checked={config.tapSoundEnabled === true}
              onChange={(e) => onChange({ tapSoundEnabled: e.target.checked })}
            />
            <span>{DUAL_TAP_SOUND}</span>
          </label>
        </div>
      )}

      {HANDS.map((hand) => (
        <div key={hand} className="vx-field">
          <h4>
            {DUAL_DRUM_KIT(HAND_NAMES[hand])} <small>{DUAL_TRY}</small>
          </h4>
          <div className="vx-choice-row">
            {drumVoices.map((voice) => (
              <button
                key={voice.value}
                type="button"
                className="vx-choice"
                aria-pressed={voiceOf(hand) === voice.value}
                onClick={() => {
                  onChange(hand === "left" ? { leftVoice: voice.value } : { rightVoice: voice.value });
                  void previewDrumVoice(voice.value, effectsVolume);
                }}
              >
                <span className="vx-choice__symbol" aria-hidden="true">
                  {voice.symbol}
                </span>
                <span className="vx-choice__title">{voice.label}</span>
                <span className="vx-choice__detail">{voice.description}</span>
              </button>
            ))}
          </div>
        </div>
      ))}
    </details>
  );
}
