// Adds a sport's scenery to the scene and fills the net references the shots kick.
import type { Object3D, Scene, Texture } from "three";
import type { Sport } from "../stage/types";
import { buildBasketballHoop, buildShadowCatcher } from "./basketballScenery";
import type { CanvasSource } from "./canvasTextures";
import { buildRimNet, buildSoccerNet, type NetObject } from "./nets";
import { buildPitch, buildSoccerGoal, buildStadiumBackdrop } from "./soccerScenery";
import { Group, type Mesh } from "three";

export interface Surfaces {
  arena?: Texture | null;
  stadium?: Texture | null;
  grass?: Texture | null;
  net?: Texture | null;
}

export interface NetObjects {
  basketball?: NetObject;
  soccer?: NetObject;
}

export interface SportProps {
  group: Object3D;
  /** Soccer: the backdrop plane, whose picture is later softened. */
  backdrop?: Mesh;
}

export function addSportProps(
  scene: Scene,
  sport: Sport,
  surfaces: Surfaces,
  netRefs: NetObjects,
  canvas: CanvasSource,
): SportProps {
  const group = new Group();
  group.name = `${sport}-props`;
  scene.add(group);
  if (sport === "basketball") {
    if (surfaces.arena) scene.background = surfaces.arena;
    group.add(buildShadowCatcher(), buildBasketballHoop());
    const net = buildRimNet();
    group.add(net.group);
    netRefs.basketball = net;
    return { group };
  }
  const backdrop = buildStadiumBackdrop(surfaces.stadium ?? null);
  group.add(backdrop);
  buildPitch(group, surfaces.grass ?? null, canvas);
  const net = buildSoccerNet(surfaces.net ?? null);
  group.add(buildSoccerGoal(net.group));
  netRefs.soccer = net;
  return { group, backdrop };
}
