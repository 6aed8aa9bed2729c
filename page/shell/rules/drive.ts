// The drive game's statistics live with the game; this path stays for the modules that
// still import the record types from here.
export { driveStats, type DriveConfigFields, type DriveStats, type DriveTrial } from "../../games/drive/stats";
