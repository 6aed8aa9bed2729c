// Every picture of the fruit, drum and shooting games, by folder and file name.
import { fruitSheets } from "../../fruit/art/fruitArt.mjs";
import { drumMaps } from "../../drum/art/drumArt.mjs";
import { rangePictures } from "../../shooting/art/rangeArt.mjs";

export function enginePictures() {
  return {
    "fruit/assets": fruitSheets(),
    "drum/assets": drumMaps(),
    "shooting/assets": rangePictures(),
  };
}
