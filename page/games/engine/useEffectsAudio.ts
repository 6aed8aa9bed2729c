// One effects audio context per mounted view, closed when the view goes.
import { useEffect, useRef } from "react";
import { EffectsAudio } from "./effectsAudio";

export function useEffectsAudio(effectsVolume: number): EffectsAudio {
  const volume = useRef(effectsVolume);
  volume.current = effectsVolume;
  const audio = useRef<EffectsAudio | null>(null);
  if (!audio.current) audio.current = new EffectsAudio(() => volume.current);
  useEffect(() => {
    // A remount (development double effects) gets a fresh, open one.
    if (!audio.current || audio.current.isClosed) audio.current = new EffectsAudio(() => volume.current);
    const current = audio.current;
    return () => current.close();
  }, []);
  return audio.current;
}
