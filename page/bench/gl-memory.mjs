// What the page holds in WebGL and in its script heap, for the benchmarks' open/close cycles.
//
// GL_MEMORY is evaluated in the page before any WebGL context is made. It follows every
// texture, buffer and renderbuffer that the page's WebGL contexts make, with the bytes its
// storage calls gave it (texels × bytes per texel of the internal format, all levels and
// faces; buffer sizes; renderbuffer samples), until the page deletes it, its wrapper is
// collected (which frees the object with it) or its context is lost. `window.__glMemory.report()`
// gives the live contexts (with their drawing buffers) and the live objects of each kind.
//
// jsHeapMb() reads the script heap of the page (the web view's own "javascript" memory
// category) after a full collection.

export const GL_MEMORY = `(() => {
  if (window.__glMemory) return true;
  const BYTES = {
    0x8229: 1, 0x822b: 2, 0x8051: 4, 0x8058: 4, 0x8c43: 4, 0x8c41: 4, 0x881a: 8, 0x8814: 16,
    0x822d: 2, 0x822e: 4, 0x8230: 8, 0x8815: 12, 0x881b: 8, 0x81a5: 2, 0x81a6: 4, 0x8cac: 4,
    0x88f0: 4, 0x8cad: 8, 0x1908: 4, 0x1907: 4, 0x1909: 1, 0x190a: 2, 0x1906: 1, 0x84f9: 4,
    0x1902: 4, 0x8d48: 1,
  };
  const bytesPer = (format) => BYTES[format] ?? 4;
  const records = new Set();
  const byObject = new WeakMap();
  const contexts = [];
  const bound = new WeakMap();
  const state = (gl) => {
    let s = bound.get(gl);
    if (!s) { s = { unit: 0, textures: new Map(), buffers: new Map(), renderbuffer: null }; bound.set(gl, s); }
    return s;
  };
  const track = (gl, object, kind) => {
    if (!object) return object;
    const record = { kind, object: new WeakRef(object), context: new WeakRef(gl), parts: new Map() };
    records.add(record);
    byObject.set(object, record);
    if (!contexts.some((c) => c.deref() === gl)) contexts.push(new WeakRef(gl));
    return object;
  };
  const forget = (object) => {
    const record = object && byObject.get(object);
    if (record) records.delete(record);
  };
  const TEXTURE_CUBE_MAP = 0x8513;
  const bindingOf = (target) => (target >= 0x8515 && target <= 0x851a ? TEXTURE_CUBE_MAP : target);
  const texture = (gl, target) => state(gl).textures.get(state(gl).unit + ":" + bindingOf(target));
  const setPart = (object, key, bytes) => {
    const record = object && byObject.get(object);
    if (record) record.parts.set(key, bytes);
  };
  const sizeOf = (source) => [
    source?.videoWidth || source?.naturalWidth || source?.displayWidth || source?.width || 0,
    source?.videoHeight || source?.naturalHeight || source?.displayHeight || source?.height || 0,
  ];
  for (const proto of [window.WebGL2RenderingContext?.prototype, window.WebGLRenderingContext?.prototype].filter(Boolean)) {
    const wrap = (name, after) => {
      const native = proto[name];
      if (!native) return;
      proto[name] = function (...a) {
        const result = native.apply(this, a);
        try { after(this, a, result); } catch {}
        return result;
      };
    };
    wrap("createTexture", (gl, a, r) => track(gl, r, "textures"));
    wrap("createBuffer", (gl, a, r) => track(gl, r, "buffers"));
    wrap("createRenderbuffer", (gl, a, r) => track(gl, r, "renderbuffers"));
    for (const name of ["deleteTexture", "deleteBuffer", "deleteRenderbuffer"]) wrap(name, (gl, a) => forget(a[0]));
    wrap("activeTexture", (gl, a) => (state(gl).unit = a[0] - 0x84c0));
    wrap("bindTexture", (gl, a) => state(gl).textures.set(state(gl).unit + ":" + a[0], a[1]));
    wrap("bindBuffer", (gl, a) => state(gl).buffers.set(a[0], a[1]));
    wrap("bindRenderbuffer", (gl, a) => (state(gl).renderbuffer = a[1]));
    wrap("texImage2D", (gl, a) => {
      const [target, level, internal] = a;
      const [w, h] = a.length >= 8 ? [a[3], a[4]] : sizeOf(a[5]);
      setPart(texture(gl, target), target + ":" + level, w * h * bytesPer(internal));
    });
    wrap("compressedTexImage2D", (gl, a) => setPart(texture(gl, a[0]), a[0] + ":" + a[1], a[6]?.byteLength ?? a[3] * a[4]));
    wrap("texImage3D", (gl, a) => setPart(texture(gl, a[0]), a[0] + ":" + a[1], a[3] * a[4] * a[5] * bytesPer(a[2])));
    wrap("texStorage2D", (gl, a) => {
      const [target, levels, internal, w, h] = a;
      const faces = target === TEXTURE_CUBE_MAP ? 6 : 1;
      setPart(texture(gl, target), "storage", w * h * bytesPer(internal) * faces * (levels > 1 ? 4 / 3 : 1));
    });
    wrap("texStorage3D", (gl, a) => {
      const [target, levels, internal, w, h, d] = a;
      setPart(texture(gl, target), "storage", w * h * d * bytesPer(internal) * (levels > 1 ? 4 / 3 : 1));
    });
    wrap("bufferData", (gl, a) => {
      const size = typeof a[1] === "number" ? a[1] : a[1]?.byteLength ?? 0;
      setPart(state(gl).buffers.get(a[0]), "data", size);
    });
    wrap("renderbufferStorage", (gl, a) => setPart(state(gl).renderbuffer, "storage", a[2] * a[3] * bytesPer(a[1])));
    wrap("renderbufferStorageMultisample", (gl, a) =>
      setPart(state(gl).renderbuffer, "storage", a[3] * a[4] * bytesPer(a[2]) * Math.max(1, a[1])),
    );
  }
  const live = (gl) => gl && !gl.isContextLost();
  window.__glMemory = {
    report() {
      const out = { contexts: 0, drawingBufferMb: 0, textures: 0, texturesMb: 0, buffers: 0, buffersMb: 0, renderbuffers: 0, renderbuffersMb: 0 };
      for (const ref of contexts) {
        const gl = ref.deref();
        if (!live(gl)) continue;
        out.contexts += 1;
        // Colour, the copy shown and depth with stencil, 4 bytes each per pixel.
        out.drawingBufferMb += (gl.drawingBufferWidth * gl.drawingBufferHeight * 12) / 1048576;
      }
      for (const record of records) {
        if (!record.object.deref() || !live(record.context.deref())) { records.delete(record); continue; }
        let bytes = 0;
        for (const b of record.parts.values()) bytes += b;
        out[record.kind] += 1;
        out[record.kind + "Mb"] += bytes / 1048576;
      }
      out.totalMb = out.drawingBufferMb + out.texturesMb + out.buffersMb + out.renderbuffersMb;
      return out;
    },
  };
  return true;
})()`;

const waiting = new WeakMap();

/** The page's script heap (MB) after a full collection. */
export async function jsHeapMb(page) {
  if (!waiting.has(page)) {
    waiting.set(page, []);
    page.on("Memory.trackingUpdate", ({ event }) => waiting.get(page).splice(0).forEach((resolve) => resolve(event)));
  }
  await page.send("Heap.gc").catch(() => undefined);
  const update = new Promise((resolve) => {
    waiting.get(page).push(resolve);
    setTimeout(() => resolve(null), 5000);
  });
  await page.send("Memory.startTracking");
  const event = await update;
  await page.send("Memory.stopTracking").catch(() => undefined);
  const size = event?.categories?.find((c) => c.type === "javascript")?.size;
  return Number.isFinite(size) ? size / 1048576 : NaN;
}
