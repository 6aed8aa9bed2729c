// The page's data layer, bundled on its own so that an end-to-end test can drive it inside
// the real application's page (the screens that call it are not part of this check).
export { registerAccount, signIn, signOut, getCurrentAccount } from "../../page/shell/auth";
export { appendSession, createParticipant, loadTrainingData, saveTrainingData } from "../../page/shell/trainingData";
export { buildBeatRecord, summarizeRecord } from "../../page/shell/records";
