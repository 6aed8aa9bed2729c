// Screen taps on the stage: a tap is timed at the primary button's pointer-down, the click
// that follows it is not a second tap, and a keyboard activation (a click without a pointer)
// still taps.

export class ScreenTapGate {
  private pointerTapped = false;

  /** A pointer went down; true when it is a tap (primary button only). */
  pointerDown(button: number, isPrimary = true): boolean {
    const tap = button === 0 && isPrimary;
    this.pointerTapped = tap;
    return tap;
  }

  /** A click; `detail` 0 marks a keyboard activation. True when it is a tap of its own. */
  click(detail: number): boolean {
    if (detail === 0) {
      this.pointerTapped = false;
      return true;
    }
    if (this.pointerTapped) {
      this.pointerTapped = false;
      return false;
    }
    return true;
  }
}
