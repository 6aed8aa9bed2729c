// The page's pictures, imported through Vite so that each becomes a bundled asset URL
// (a missing file fails the build). The files are made by art/generate.mjs.
import appIcon from "./generated/app-icon.svg";
import brain from "./generated/brain.svg";
import cardBasketball from "./generated/card-rhythm-basketball.svg";
import cardCannon from "./generated/card-rhythm-cannon.svg";
import cardColor from "./generated/card-rhythm-color.svg";
import cardContinue from "./generated/card-rhythm-continue.svg";
import cardDrive from "./generated/card-rhythm-drive.svg";
import cardDrum from "./generated/card-rhythm-drum.svg";
import cardFruit from "./generated/card-rhythm-fruit.svg";
import cardPaintball from "./generated/card-rhythm-paintball.svg";
import cardSoccer from "./generated/card-rhythm-soccer.svg";
import cardRhythm from "./generated/card-rhythm.svg";
import furMonsters from "./generated/fur-monsters.svg";
import serviceQr from "./generated/service-qr.svg";

export const APP_ICON: string = appIcon;
export const SERVICE_QR: string = serviceQr;
export const BRAIN_PICTURE: string = brain;
/** Two fur-monster poses side by side; the colour game recolours the left one. */
export const FUR_MONSTER_SHEET: string = furMonsters;

const CARD_PICTURES: Readonly<Record<string, string>> = {
  rhythm: cardRhythm,
  rhythmContinue: cardContinue,
  rhythmDrive: cardDrive,
  rhythmFruit: cardFruit,
  rhythmDrum: cardDrum,
  rhythmBasketball: cardBasketball,
  rhythmSoccer: cardSoccer,
  rhythmCannon: cardCannon,
  rhythmPaintball: cardPaintball,
  rhythmColor: cardColor,
  rhythmDual: cardDrum,
};

/** The card picture of a catalogue game; any other task gets the application icon. */
export function cardPicture(task: string): string {
  return Object.prototype.hasOwnProperty.call(CARD_PICTURES, task) ? (CARD_PICTURES[task] as string) : APP_ICON;
}
