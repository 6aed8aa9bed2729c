// The pedal settings panel's behaviour, apart from its view: binding a pedal by pressing it,
// testing the bound pedals, swapping and resetting them.
import {
  announceInputCapture,
  isPedalKey,
  loadPedalBindings,
  resetPedalBindings,
  savePedalBindings,
  validatePedalBindings,
  type Hand,
  type PedalBindings,
} from "./keys";
import {
  PEDAL_CAPTURE_PROMPT,
  PEDAL_KEY_UNUSABLE,
  PEDAL_NOT_BOUND,
  PEDAL_NOT_SAVED,
  PEDAL_SAVED,
  PEDAL_SIDE_NAMES,
  PEDAL_SINGLE_KEY_ONLY,
} from "./texts";

export interface PedalPanelState {
  pedals: PedalBindings;
  capturing: Hand | null;
  testing: boolean;
  counts: Record<Hand, number>;
  pressed: Record<Hand, boolean>;
  message: string;
  isError: boolean;
}

export interface PanelKeyEvent {
  code: string;
  repeat?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
}

export class PedalPanelModel {
  private state: PedalPanelState;
  private readonly keysDown = new Set<string>();
  private savedCode: string | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly announce: () => void = () => announceInputCapture("pedal")) {
    this.state = {
      pedals: loadPedalBindings(),
      capturing: null,
      testing: false,
      counts: { left: 0, right: 0 },
      pressed: { left: false, right: false },
      message: "",
      isError: false,
    };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = (): PedalPanelState => this.state;

  /** Whether key presses are being taken (and swallowed) by the panel. */
  get active(): boolean {
    return this.state.capturing !== null || this.state.testing;
  }

  private set(change: Partial<PedalPanelState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  private cleared(): Partial<PedalPanelState> {
    this.keysDown.clear();
    this.savedCode = null;
    return { capturing: null, testing: false, pressed: { left: false, right: false } };
  }

  private message(message: string, isError = false): Partial<PedalPanelState> {
    return { message, isError };
  }

  /** Saves pedals: null on success, else the message to show. */
  private save(pedals: PedalBindings): string | null {
    const invalid = validatePedalBindings(pedals);
    if (invalid !== null) return invalid;
    return savePedalBindings(pedals) ? null : PEDAL_NOT_SAVED;
  }

  startCapture(side: Hand): void {
    this.announce();
    this.set({ ...this.cleared(), capturing: side, ...this.message(PEDAL_CAPTURE_PROMPT + PEDAL_SIDE_NAMES[side]) });
  }

  toggleTest(): void {
    if (this.state.testing) {
      this.set({ ...this.cleared(), ...this.message("") });
      return;
    }
    this.announce();
    this.set({ ...this.cleared(), counts: { left: 0, right: 0 }, testing: true, ...this.message("") });
  }

  swap(): void {
    const { left, right } = this.state.pedals;
    const swapped: PedalBindings = {};
    if (right !== undefined) swapped.left = right;
    if (left !== undefined) swapped.right = left;
    const failed = this.save(swapped);
    this.set({ ...this.cleared(), ...(failed === null ? { pedals: swapped, ...this.message("") } : this.message(failed, true)) });
  }

  restoreDefault(): void {
    const cleared = this.cleared();
    if (!resetPedalBindings()) {
      this.set({ ...cleared, ...this.message(PEDAL_NOT_SAVED, true) });
      return;
    }
    this.set({ ...cleared, pedals: loadPedalBindings(), ...this.message("") });
  }

  cancel(): void {
    this.set({ ...this.cleared(), ...this.message("") });
  }

  /** The section was collapsed, or another panel started capturing keys. */
  stop(): void {
    this.set(this.cleared());
  }

  /** The window lost focus. */
  blur(): void {
    this.set({ ...this.cleared(), ...this.message("") });
  }

  /** Handles a key press; answers whether the panel took (and swallows) it. */
  keydown(event: PanelKeyEvent): boolean {
    if (!this.active) return false;
    const { code } = event;
    if (event.repeat || this.keysDown.has(code)) return true;
    this.keysDown.add(code);
    if (code === "Escape") {
      this.set({ ...this.cleared(), ...this.message("") });
      return true;
    }
    if (this.savedCode !== null && this.keysDown.has(this.savedCode)) return true;
    if (event.ctrlKey || event.metaKey || event.altKey) {
      this.set(this.message(PEDAL_SINGLE_KEY_ONLY, true));
      return true;
    }
    const side = this.state.capturing;
    if (side !== null) {
      if (!isPedalKey(code)) {
        this.set(this.message(PEDAL_KEY_UNUSABLE, true));
        return true;
      }
      const pedals = { ...this.state.pedals, [side]: code };
      const failed = this.save(pedals);
      if (failed !== null) {
        this.set(this.message(failed, true));
        return true;
      }
      this.savedCode = code;
      this.set({ pedals, ...this.message(PEDAL_SAVED) });
      return true;
    }
    const { pedals, counts, pressed } = this.state;
    const hand: Hand | null = code === pedals.left ? "left" : code === pedals.right ? "right" : null;
    if (hand === null) {
      this.set(this.message(PEDAL_NOT_BOUND));
      return true;
    }
    this.set({
      counts: { ...counts, [hand]: counts[hand] + 1 },
      pressed: { ...pressed, [hand]: true },
      ...this.message(""),
    });
    return true;
  }

  /** Handles a key release; answers whether the panel took (and swallows) it. */
  keyup(event: PanelKeyEvent): boolean {
    if (!this.active) return false;
    const { code } = event;
    this.keysDown.delete(code);
    if (this.savedCode !== null && code === this.savedCode) {
      this.set(this.cleared());
      return true;
    }
    const { pedals, pressed } = this.state;
    const hand: Hand | null = code === pedals.left ? "left" : code === pedals.right ? "right" : null;
    if (hand !== null && pressed[hand]) this.set({ pressed: { ...pressed, [hand]: false } });
    return true;
  }
}
