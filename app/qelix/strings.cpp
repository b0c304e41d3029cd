/*
 * Maps numeric string IDs to English texts and holds the command table of ID, text, tip and a
 * fourth short string. Str resolves an ID through the text table first, then as a command text
 * offset by kCommandTextBase, then as a command tip offset by kCommandTipBase. FindCommand is the
 * linear lookup that the last two steps share.
 */
#include "app/qelix/strings.h"

#include <unordered_map>

#include "app/qelix/commands.h"

namespace qelix::app {

namespace {

// The map is a function-local static, so it is built on the first call and then shared by every
// later call. Its texts use two placeholder styles: "%1!d!"-style tokens that callers replace with
// QString::replace, and printf formats such as "%s", "%d" or "%.3g" that callers pass to a
// formatting function.
const std::unordered_map<int, const char*>& Table() {
  // The initializer-list constructor inserts like insert(), so if two kStr constants had the same
  // value, the first pair would be kept and the later one ignored.
  static const std::unordered_map<int, const char*> table = {
      {kStrAbout, "About"},
      {kStrSizeMb, "Size: %.1f Mb"},
      {kStrProductName, "Qelix"},
      {kStrCopy, "Copy"},
      {kStrLibraryAbsent, "Library %1 is incorrect or absent!"},
      {kStrUnknownDatabase, "Unknown Database: %s."},
      {kStrBadDatabaseFile, "Error in database file. May be file is incorrect or absent."},
      {kStrNoRights, "You have not enough access rights."},
      {kStrNoDatabaseSelected, "There is no selected database"},
      {kStrCantOpen, "Can't open database!"},
      {kStrCantCreate, "Can't create database!"},
      {kStrConnectError, "Error %1!8.8X! connecting to server!"},
      {kStrCreating, " Creating"},
      {kStrNoDatabases, "There are no databases created. You must create database before open it. Do you whant to create new database?"},
      {kStrLoadingDatabase, "Loading database..."},
      {kStrSavingDatabase, "Saving database..."},
      {kStrLoadingDocument, "Loading document..."},
      {kStrIndexCorrupt, "Search index is corrupt or empty. Try to update database using \"Update\" button."},
      {kStrDatabaseEmpty, "Database is empty"},
      {kStrFound, "Found%1 %2!d! page%3 in %4!d! document%5 (by %6!d! msec)"},
      {kStrNothingFoundTimed, "No documents found  (search time %1!d! msec)"},
      {kStrNothingFound, "No documents found"},
      {kStrSizeKb, "(%1!d! Kb, %2!d! p.)"},
      {kStrSizeMbPages, "(%.3g Mb, %d p.)"},
      {kStrDataBase, "DataBase"},
      {kStrName, "Name: "},
      {kStrDocuments, "Documents: %d"},
      {kStrPage, "Page %d"},
      {kStrFieldName, "Field name"},
      {kStrFieldValue, "Field value text"},
      {kStrDocumentHeader, "DOCUMENT\nName: %s\nFile: %s\nPath: %s\nSize: %s\n\n___________________________________________\n\n"},
      {kStrPicture, "Pic. %d"},
      {kStrZoomIn, "Zoom In"},
      {kStrZoomOut, "Zoom Out"},
      {kStrSettings, "Settings"},
      {kStrPlaceAsText, "&Place into request as text"},
      {kStrPlaceAsLink, "Place in request as link"},
      {kStrExporting, "Exporting found results..."},
      {kStrFoundPagesToFile, "Found pages to a file"},
      {kStrFoundDocumentsToFolder, "Found documents to directory"},
      {kStrSaveTo, "Save to"},
      {kStrExportFilter, "Text Files (*.txt);;HTML files (*.htm)"},
      {kStrAddingDatabase, "Adding database"},
      {kStrAddQuestion, "Do you realy want to add database"},
      {kStrAddNamed, "named"},
      {kStrFilteredSearch, "Filtered search"},
      {kStrFilterHelp, "Here you can specify filter on the field values. The filter applies on all following search requests. To remove filer press 'Clear All' and OK buttons."},
      {kStrClearAll, "Clear All"},
      {kStrCommonSettings, "Common Settings"},
      {kStrMiscellaneous, "Miscellaneous"},
      {kStrNewDatabasePath, "New database path"},
      {kStrSelectFolder, "Please, select folder"},
      {kStrDeleteWordBreaks, "Delete word breaks"},
      {kStrCorrectMultilanguage, "Correct multilanguage words"},
      {kStrAutoRecoding, "Automatic text recoding (Russian)"},
      {kStrFont, "Font"},
      {kStrMarkColor, "Mark Color"},
      {kStrCarriageReturn, "Carriage return"},
      {kStrCrHide, "Do not display"},
      {kStrCrBar, "Change by '|' symbol"},
      {kStrCrBreak, "Line break"},
      {kStrSampleText, "Sample text\nwith found\nfragment."},
      {kStrDocumentInformation, "Document information"},
      {kStrInfoFile, "File:"},
      {kStrInfoPath, "Path:"},
      {kStrInfoSize, "Size:"},
      {kStrInfoType, "Type:"},
      {kStrInfoModified, "Last modified:"},
      {kStrDocumentParameters, "Document parameters"},
      {kStrParamP, "P"},
      {kStrParamV, "V"},
      {kStrSelectAll, "&Select All"},
      {kStrCopyText, "&Copy"},
      {kStrInsertInRequest, "Insert in &request"},
      {kStrDelete, "&Delete"},
      {kStrLogonTitle, "Logon into system"},
      {kStrLogin, "Login"},
      {kStrPassword, "Password"},
      {kStrServer, "Server"},
      {kStrExit, "Exit"},
      {kStrVersion, "Version 0.1"},
      {kStrHelpContents, "Help Contents"},
      {kStrLicense, "License agreement"},
      {kStrVocabulary, "&Vocabulary"},
      {kStrRollUp, "Roll Up"},
      {kStrMoreDocuments, "More documents..."},
      {kStrOk, "OK"},
      {kStrCancel, "Cancel"},
      {kStrYes, "Yes"},
      {kStrNo, "No"},
      {kStrDocumentsMenu, "&Documents"},
      {kStrNotAvailable, "not available in this version."},
  };
  // The reference stays valid until the program exits, because the map is static.
  return table;
}

// Entries are searched in this order, so a repeated id would resolve to its first entry. An empty
// tip makes Str fall back to the text, and some entries have an empty fourth string.
const Command kCommands[] = {
    {kCmdAbout, "About", "", ""},
    {kCmdSearch, " Search", "Find anywhere", "search"},
    {kCmdClear, " Clear", "Clear request and results", "clear"},
    {kCmdRollUp, "Roll Up", "", ""},
    {kCmdUpdateDb, "Update", "Update database", "update"},
    {kCmdUpdate, "&Update", "", ""},
    {kCmdFirstFound, "First Found", "", "first"},
    {kCmdPreviousDocument, "Previous Document", "", "prevdoc"},
    {kCmdNextDocument, "Next Document", "", "nextdoc"},
    {kCmdLastFound, "Last Found", "", "last"},
    {kCmdPreviousPage, "Previous Page", "", "prevpage"},
    {kCmdNextPage, "Next Page", "", "nextpage"},
    {kCmdOpenDocument, "Document", "Open document for viewing", "document"},
    {kCmdExit, "Exit", "", ""},
    {kCmdInfo, "Info", "Database information", "info"},
    {kCmdOpen, "Open", "Open created database", "open"},
    {kCmdSettings, "Settings", "Program settings", "settings"},
    {kCmdNew, "Create", "Create new database", "create"},
    {kCmdDocInfo, "Properties", "View document information", "docinfo"},
    {kCmdShowWraps, "Show Wraps", "", "showwraps"},
    {kCmdHideWraps, "Hide Wraps", "", "hidewraps"},
    {kCmdWordWrap, "Word Wrap", "", "wordwrap"},
    {kCmdLogOn, "LogOn", "", ""},
    {kCmdVocabulary, "&Vocabulary", "", ""},
    {kCmdFindDialog, "Find Dialog", "View saved search results", "results"},
    {kCmdHelp, "Help", "", "help"},
    {kCmdSortNumberAsc, "NA", "Sort by number in ascending order", ""},
    {kCmdSortRankAsc, "RA", "Sort by rank in ascending order", ""},
    {kCmdSortRankDesc, "RD", "Sort by rank in descending order", ""},
    {kCmdSortDateAsc, "DA", "Sort by date in ascending order", ""},
    {kCmdSortDateDesc, "DD", "Sort by date in descending order", ""},
    {kCmdSortNumberDesc, "ND", "Sort by number in descending order", ""},
    {kCmdSaveResult, "Save search result", "", "save"},
    {kCmdDeleteResults, "Delete all saved search results", "", "deleteall"},
    {kCmdManage, "Service", "Manage", "service"},
    {kCmdNoPictures, "Don't show pictures", "", "nopictures"},
    {kCmdShowPictures, "Show pictures", "", "pictures"},
    {kCmdPictureLinks, "Show link to pictures", "", "picturelinks"},
    {kCmdContents, "Contents", "Database contents", "contents"},
    {kCmdFindTextOnly, "Find in text only", "", ""},
    {kCmdFindWordsOrder, "Find with words order", "", ""},
    {kCmdFindPictures, "Find pictures", "", ""},
    {kCmdFindByFields, "Find by fields", "", ""},
    {kCmdFindInFound, "Find in found documents", "", ""},
};

}  // namespace

// Scans the static array linearly. The returned pointer stays valid for the whole program, and an
// id with no entry yields nullptr.
const Command* FindCommand(int id) {
  for (const Command& command : kCommands) {
    if (command.id == id) return &command;
  }
  return nullptr;
}

// The lookup order decides which text wins. An id found in the table never reaches the command
// steps, and a command match at the text offset stops before the tip offset is tried. For example,
// kCommandTipBase + kCmdSearch gives "Find anywhere", and kCommandTipBase + kCmdAbout gives
// "About" because that entry's tip is empty.
QString Str(int id) {
  const auto& table = Table();
  if (auto it = table.find(id); it != table.end()) return QString::fromUtf8(it->second);
  if (const Command* command = FindCommand(id - kCommandTextBase)) return QString::fromUtf8(command->text);
  // *command->tip tests the first character, so an empty tip string falls back to the command
  // text.
  if (const Command* command = FindCommand(id - kCommandTipBase))
    return QString::fromUtf8(*command->tip ? command->tip : command->text);
  // An unknown id gives an empty QString, and replace() calls on it then also yield empty text.
  return QString();
}

}  // namespace qelix::app
