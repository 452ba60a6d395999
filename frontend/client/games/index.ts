// Games as room events: a challenge message, then actions that reference it.
// Nothing about a game's state is stored; every view folds the collected
// actions again. This domain collects them (timeline plus a one-off history
// fetch), keeps the account-data index that finds games again after a
// restart, and answers shots at the user's own hidden battleship board.
export { findGameStart, listGameEvents, loadGame, resolveGameStart } from './collecting'
export { sendGameAction, startGame, type GameActionInput } from './playing'
export { autoRespond, resumeAutoResponses } from './referee'
export { handleGameEvent, startGames } from './roomEvents'
export { listActiveGames, reconcileGames } from './runningGames'
export { loadGameLayout, saveGameLayout } from './savedBoards'
