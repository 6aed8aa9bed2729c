// Keeps the output of an audio context whose clock places beats and taps from ever being
// silence. A web view may drop silent output rather than play it, and then plays each sound
// that follows a silence sooner than one that follows sound, by as much as 50 ms: what it
// holds of its output, and with it when a click is heard, would change with what played just
// before. A constant far below hearing (-120 dB) keeps it playing all the time.
const STEADY_LEVEL = 1e-6;

/** The parts of an audio context that a steady output needs. */
export interface SteadyContext {
  readonly destination?: AudioNode;
  createConstantSource?: () => ConstantSourceNode;
}

const steady = new WeakSet<object>();

/** Starts the constant on `context` once; a context that cannot make one is left as it is. */
export function keepOutputSteady(context: SteadyContext): void {
  if (steady.has(context) || typeof context.createConstantSource !== "function" || !context.destination) return;
  steady.add(context);
  try {
    const source = context.createConstantSource();
    source.offset.value = STEADY_LEVEL;
    source.connect(context.destination);
    source.start();
  } catch {
    // A context that refuses the node plays as it would have.
  }
}
