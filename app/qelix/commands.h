// The main window's commands: their numbers, and the text and tip each one
// shows on a bar or in a menu (the texts live in the string table).
#pragma once

namespace qelix::app {

enum CommandId : int {
  kCmdAbout = 16,
  kCmdSearch = 1040,
  kCmdClear = 1042,
  kCmdRollUp = 1041,
  kCmdUpdateDb = 2771,
  kCmdUpdate = 2772,
  kCmdFirstFound = 2774,
  kCmdPreviousDocument = 2775,
  kCmdNextDocument = 2776,
  kCmdLastFound = 2777,
  kCmdPreviousPage = 2779,
  kCmdNextPage = 2781,
  kCmdOpenDocument = 2783,
  kCmdExit = 2784,
  kCmdInfo = 2787,
  kCmdOpen = 2788,
  kCmdSettings = 2790,
  kCmdNew = 2796,
  kCmdDocInfo = 2797,
  kCmdShowWraps = 2799,
  kCmdHideWraps = 2800,
  kCmdWordWrap = 2801,
  kCmdLogOn = 2803,
  kCmdVocabulary = 2876,
  kCmdFindDialog = 2890,
  kCmdHelp = 2899,
  kCmdSortNumberAsc = 2911,
  kCmdSortRankAsc = 2913,
  kCmdSortRankDesc = 2914,
  kCmdSortDateAsc = 2915,
  kCmdSortDateDesc = 2916,
  kCmdSortNumberDesc = 2917,
  kCmdSaveResult = 2923,
  kCmdDeleteResults = 2924,
  kCmdManage = 2927,
  kCmdNoPictures = 2931,
  kCmdShowPictures = 2932,
  kCmdPictureLinks = 2933,
  kCmdContents = 2944,
  kCmdFindTextOnly = 2947,
  kCmdFindWordsOrder = 2948,
  kCmdFindPictures = 2949,
  kCmdFindByFields = 2950,
  kCmdFindInFound = 2951,
  kCmdSelectCatalogueBase = 40000,  // + i: open catalogue entry i
};

// Str(kCommandTextBase + id) is command id's text, Str(kCommandTipBase + id) its tip.
inline constexpr int kCommandTextBase = 200000;
inline constexpr int kCommandTipBase = 300000;

struct Command {
  int id;
  const char* text;  // on the bar or in the menu
  const char* tip;   // empty: the text is the tip
  const char* icon;  // resource name of the bar image; empty for text-only
};

// The command `id`, or null.
const Command* FindCommand(int id);

}  // namespace qelix::app
