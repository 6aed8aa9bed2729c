// Installed in every page before the page's own scripts: the native bridge.
(function () {
  if (window.__WEXEL_INTERNALS__) return;
  // Only the application's own documents hold the bridge.
  if (location.origin !== "__WEXEL_APP_ORIGIN__") return;
  // Proves to the shell that a call comes from this bridge in the window's top document;
  // a message posted any other way (from a frame, say) is refused.
  const token = "__WEXEL_CALL_TOKEN__";
  const callbacks = new Map();
  // Ids are numbered from a random start in each document, so a message still on its way
  // to a previous document's callback never meets one of this document's.
  let nextCallback = crypto.getRandomValues(new Uint32Array(1))[0] * 0x10000 + 1;
  const listeners = new Map();
  let nextListener = 1;
  const channels = new Map(); // id -> { next, pending: Map(index, message) }

  function transformCallback(callback, once) {
    const id = nextCallback++;
    callbacks.set(id, { callback, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, message) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try {
      entry.callback(message);
    } catch (e) {
      console.error(e);
    }
  }

  // Calls go over the web view's script messages when it offers them, else over the
  // ipc:// scheme; both reach the same native router.
  const messages = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__wexel_ipc;

  // Calls sent and not yet answered, and when the last one was answered: the program, asked to
  // end, waits until this page's calls have settled (see `closing`).
  let callsInFlight = 0;
  let lastCallSettled = 0;

  async function invoke(cmd, args, options) {
    callsInFlight++;
    try {
      return await send(cmd, args, options);
    } finally {
      callsInFlight--;
      lastCallSettled = performance.now();
    }
  }

  async function send(cmd, args, options) {
    if (args === undefined) args = {};
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const extra = (options && options.headers) || {};
    // Raw-byte calls keep to the scheme, which carries bytes as they are.
    if (messages && !raw) {
      const reply = await messages.postMessage(token + "\n" + cmd + "\n" + JSON.stringify(args));
      const kind = reply.charCodeAt(0);
      if (kind === 50) {
        const text = atob(reply.slice(1));
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
        return bytes.buffer;
      }
      if (kind === 51) {
        const data = await pieces(reply.slice(2));
        if (reply.charCodeAt(1) !== 48) throw data;
        return data;
      }
      const data = JSON.parse(reply.slice(1));
      if (kind !== 48) throw data;
      return data;
    }
    const headers = Object.assign({ "Content-Type": raw ? "application/octet-stream" : "application/json" }, extra, {
      "Wexel-Token": token,
    });
    const response = await fetch("ipc://localhost/" + encodeURIComponent(cmd), {
      method: "POST",
      body: raw ? args : JSON.stringify(args),
      headers,
    });
    const type = response.headers.get("Content-Type") || "";
    const data = type.indexOf("application/json") === 0 ? await response.json() : await response.arrayBuffer();
    if (!response.ok) throw data;
    return data;
  }

  // The value of a large reply that waits in the shell ("<number>:<count of pieces>"), taken
  // a few pieces at a time. Each piece is a JSON text of its own, "[path, part]", parsed as
  // soon as the pieces before it are in and joined to them (see `joinPiece`), so that the
  // page never holds the whole reply as one text.
  async function pieces(parked) {
    const [id, count] = parked.split(":");
    const texts = new Array(Number(count));
    let next = 0;
    let joined = 0;
    let value;
    const take = async () => {
      while (next < texts.length) {
        const index = next++;
        const piece = await messages.postMessage(token + "\n__wexel_reply_piece\n" + id + ":" + index);
        if (piece.charCodeAt(0) !== 52) throw "the reply to this call is gone";
        texts[index] = piece;
        while (joined < texts.length && typeof texts[joined] === "string") {
          const [path, part] = JSON.parse(texts[joined].slice(1));
          texts[joined] = null;
          value = joined === 0 ? part : joinPiece(value, path, part);
          joined++;
        }
      }
    };
    await Promise.all([take(), take(), take()]);
    return value;
  }

  // Puts `part`, the next piece of a value cut between elements and members, into `value`.
  // Along `path` (one entry per container open where the piece begins) the container's last
  // element (null) or member of that key goes on in the part's first element or member of
  // that key; below the path's end the part's elements and members are added as they come.
  function joinPiece(value, path, part) {
    let into = value;
    let from = part;
    for (let level = 0; ; level++) {
      const goesOn = level < path.length;
      if (Array.isArray(into)) {
        const last = into[into.length - 1];
        for (let i = goesOn ? 1 : 0; i < from.length; i++) into.push(from[i]);
        if (!goesOn) return value;
        into = last;
        from = from[0];
      } else {
        const key = path[level];
        for (const k of Object.keys(from)) {
          if (goesOn && k === key) continue;
          // As the JSON reader makes it: an own member, whatever its name.
          if (k === "__proto__") Object.defineProperty(into, k, { value: from[k], writable: true, enumerable: true, configurable: true });
          else into[k] = from[k];
        }
        if (!goesOn) return value;
        into = into[key];
        from = from[key];
      }
    }
  }

  function listen(event, handler) {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return id;
  }

  function unlisten(event, id) {
    const set = listeners.get(event);
    if (set) set.delete(id);
  }

  // `emittedMs`: when the native side emitted the event (monotonic clock, ms); the handlers
  // get it on the page clock as `emittedAt`, once the bridge knows where the clocks stand.
  function emit(event, payload, emittedMs) {
    const set = listeners.get(event);
    if (!set) return;
    const emittedAt = pageTimeOfMonotonic(emittedMs);
    for (const [id, handler] of Array.from(set)) {
      try {
        handler(emittedAt !== undefined ? { event, id, payload, emittedAt } : { event, id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  // Channel messages are delivered in the order they were sent.
  function channel(id, index, message) {
    let state = channels.get(id);
    if (!state) {
      state = { next: 0, pending: new Map() };
      channels.set(id, state);
    }
    state.pending.set(index, message);
    while (state.pending.has(state.next)) {
      const m = state.pending.get(state.next);
      state.pending.delete(state.next);
      state.next++;
      runCallback(id, m);
    }
  }

  // The monotonic clock. Every time the shell hands over (a press, a sound heard) is in ms on
  // the system's monotonic clock, which the page clock (performance.now()) also runs on, from
  // another zero. Where the page clock stands against it is bounded by round trips: a reading
  // of the monotonic clock taken while the page waited lies between the page times before and
  // after. Each round trip narrows the bounds; one that lies outside them all (the clocks moved
  // against each other) starts them afresh. The wall clock plays no part, so a step of it
  // (a time server, a resume) moves nothing.
  const PAGE_CLOCK_STEP_MS = 1; // performance.now() may be coarsened to this
  let offsetLow = -Infinity; // page time − monotonic time lies in [offsetLow, offsetHigh]
  let offsetHigh = Infinity;
  function boundClock(before, monotonic, after) {
    if (!isFinite(before) || !isFinite(monotonic) || !isFinite(after) || after < before) return;
    const low = before - monotonic;
    const high = after + PAGE_CLOCK_STEP_MS - monotonic;
    if (low > offsetHigh || high < offsetLow) {
      offsetLow = low;
      offsetHigh = high;
      return;
    }
    offsetLow = Math.max(offsetLow, low);
    offsetHigh = Math.min(offsetHigh, high);
  }
  async function roundTrip() {
    const before = performance.now();
    const reply = await messages.postMessage(token + "\n__wexel_monotonic_now\n");
    const after = performance.now();
    if (typeof reply === "string" && reply.charCodeAt(0) === 48) boundClock(before, Number(reply.slice(1)), after);
  }
  // A few round trips at once, then one a second while the bounds are wider than 2 ms, and one
  // every ten seconds after that.
  async function followClock() {
    if (!messages) return;
    for (let i = 0; i < 5; i++) await roundTrip().catch(() => {});
    const again = () => setTimeout(() => roundTrip().catch(() => {}).then(again), offsetHigh - offsetLow > 2 ? 1000 : 10000);
    again();
  }
  followClock();
  // The page time of a monotonic time (ms), or undefined while the clocks are not yet bound.
  function pageTimeOfMonotonic(ms) {
    if (typeof ms !== "number" || !isFinite(ms) || !isFinite(offsetLow) || !isFinite(offsetHigh)) return undefined;
    return ms + (offsetLow + offsetHigh) / 2;
  }

  // Press times: the window hands over the monotonic time at which it received each key and
  // pointer-button press, just before the page gets the press as an event. A key-down or a
  // pointer-down takes the press of its kind that lies nearest its own time stamp, which the
  // web view derives from the window system's time of the same press, only through clocks of
  // its own that may stand some milliseconds apart: that distance, learnt from the presses
  // taken, is allowed for (until it is known, the oldest press near the time stamp is taken).
  // The presses before the one taken belong to no event any more (a second button held with
  // the first gives no pointer-down of its own) and are dropped; the later ones wait for their
  // events. The mouse-down and click of the same press share the
  // pointer-down's. A press never reads later than the moment it is asked for.
  const PRESS_NEAR_MS = 250; // how far from its event a press may lie while that distance is unknown
  const PRESS_NEAR_KNOWN_MS = 30; // ...and once it is known
  const PRESS_MEMORY_MS = 1000;
  const pressQueues = { key: [], pointer: [] };
  const pressTimes = new WeakMap();
  const stampLeads = []; // event time stamp − press, of the latest presses taken
  let lastPointerPress;
  function pressed(kind, monotonicMs) {
    const queue = pressQueues[kind];
    if (!queue || typeof monotonicMs !== "number" || !isFinite(monotonicMs)) return;
    queue.push(monotonicMs);
    if (queue.length > 64) queue.shift();
  }
  function stampLead() {
    if (stampLeads.length < 3) return undefined;
    const sorted = stampLeads.slice().sort((a, b) => a - b);
    return sorted[sorted.length >> 1];
  }
  function takePress(kind, event) {
    const queue = pressQueues[kind];
    const stamp = event.timeStamp;
    const lead = stampLead();
    const near = lead === undefined ? PRESS_NEAR_MS : PRESS_NEAR_KNOWN_MS;
    const target = stamp - (lead === undefined ? 0 : lead);
    let chosen = -1;
    let chosenTime;
    if (typeof stamp === "number" && isFinite(stamp)) {
      for (let i = 0; i < queue.length; i++) {
        const time = pageTimeOfMonotonic(queue[i]);
        if (time === undefined || Math.abs(time - target) > near) continue;
        // While the distance is unknown the oldest press near the event is taken (presses reach
        // the page in the order of their events), once it is known the nearest.
        if (chosen < 0 || (lead !== undefined && Math.abs(time - target) < Math.abs(chosenTime - target))) {
          chosen = i;
          chosenTime = time;
        }
      }
    }
    if (chosen >= 0) queue.splice(0, chosen + 1);
    const now = performance.now();
    while (queue.length && !(pageTimeOfMonotonic(queue[0]) >= now - PRESS_MEMORY_MS)) queue.shift();
    if (chosen < 0) return undefined;
    stampLeads.push(stamp - chosenTime);
    if (stampLeads.length > 15) stampLeads.shift();
    pressTimes.set(event, chosenTime);
    return chosenTime;
  }
  addEventListener("keydown", (event) => takePress("key", event), true);
  addEventListener(
    "pointerdown",
    (event) => {
      const time = takePress("pointer", event);
      lastPointerPress = time === undefined ? undefined : { time, at: performance.now() };
    },
    true,
  );
  for (const type of ["mousedown", "click"]) {
    addEventListener(
      type,
      (event) => {
        if (lastPointerPress && event.detail > 0 && performance.now() - lastPointerPress.at < PRESS_MEMORY_MS) {
          pressTimes.set(event, lastPointerPress.time);
        }
      },
      true,
    );
  }
  function pressTime(event) {
    const time = pressTimes.get(event);
    return time === undefined ? undefined : Math.min(time, performance.now());
  }

  // The program is about to end (a signal, the window closed). What the user just did may
  // still be on its way to the shell: a press handled a moment ago that starts a save with a
  // few steps. The shell is told that the page has settled once no call has been in flight
  // for a short while; it waits for that a bounded time, then ends.
  const SETTLED_AFTER_MS = 250;
  let closingStarted = null;
  function closing() {
    if (closingStarted !== null || !messages) return;
    closingStarted = performance.now();
    const check = () => {
      const now = performance.now();
      if (callsInFlight === 0 && now - closingStarted >= SETTLED_AFTER_MS && now - lastCallSettled >= SETTLED_AFTER_MS) {
        messages.postMessage(token + "\n__wexel_page_settled\n").catch(() => {});
        return;
      }
      setTimeout(check, 20);
    };
    check();
  }

  Object.defineProperty(window, "__WEXEL_INTERNALS__", {
    value: Object.freeze({
      invoke,
      transformCallback,
      unregisterCallback,
      listen,
      unlisten,
      emit,
      channel,
      pressed,
      pressTime,
      pageTimeOfMonotonic,
      closing,
    }),
    writable: false,
    configurable: false,
  });
})();
