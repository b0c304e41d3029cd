/*
 * Parses the arguments of the update and combine subcommands into their settings, checks the
 * names, loads the retrieval library, starts the engine link and runs the operation with a
 * terminal progress sink and Ctrl-C tied to one shared cancel flag. The engine link is stopped
 * after each run. Combine asks the engine whether its target exists, so that check comes only
 * after the link is up.
 */
#include "creator/update_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/draxil/binding.h"
#include "creator/combine_update.h"
#include "creator/command_line.h"
#include "creator/creator_log.h"
#include "creator/engine_link.h"
#include "creator/terminal_progress.h"

namespace qelix::creator {
namespace {

// One flag for the process: StopOnInterrupt raises it, and the running operation polls it.
std::atomic<bool> g_cancel{false};

int UpdateUsage() {
  std::fprintf(stderr,
               "usage: creator update --name NAME [--sources \"PATH[;PATH...]\"] [--flags N]\n");
  return 2;
}

int CombineUsage() {
  std::fprintf(stderr,
               "usage: creator combine --first A --second B --target T [--delete-sources]\n");
  return 2;
}

// Base 0 accepts "16", "0x10" and "020" alike; empty text or text with trailing characters such as
// "12abc" is refused, though *flags is written either way.
bool ParseFlags(const char* text, uint32_t* flags) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  *flags = static_cast<uint32_t>(value);
  return end != text && *end == '\0';
}

// The installation check and the retrieval library, as a creation needs them.
bool LoadDraxil(draxil::Binding* draxil) {
  if (!IsInstalled()) {
    std::fprintf(stderr, "Error launching program. QELIX is not installed.\n");
    return false;
  }
  std::string error;
  if (!draxil->Load(SettingString("Path"), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  return true;
}

bool StartEngine() {
  // StartEngineLink answers 0 on success.
  if (StartEngineLink() == 0) return true;
  std::fprintf(stderr, "Can't run server or get connection to remote serever!\n");
  return false;
}

// A name counts as taken when the engine can read its Users value; an engine that cannot be
// created gives false.
bool TargetExists(const std::string& name) {
  std::shared_ptr<IKVRFlat> engine;
  uint32_t users = 0;
  return CreateEngine(&engine) == 0 && engine->GetDWValueByName(name, engine::value::kUsers, &users) == 0;
}

// Same count as the updater's: code array freed, count clamped to 0..100.
int DocumentTypeCount(const draxil::Binding& draxil) {
  uint32_t* codes = nullptr;
  int string_id = 0, bitmap_id = 0;
  const int count = draxil.GetDocTypes(&codes, &string_id, &bitmap_id);
  if (codes) draxil.GlobalFree(codes);
  return std::clamp(count, 0, 100);
}

}  // namespace

int UpdateCommand(int argc, char** argv) {
  UpdateSettings settings;
  // Options start at argv[2]; every update option needs a value, so one left without a value ends
  // in usage.
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return UpdateUsage();
    const char* value = argv[++i];
    if (option == "--name") {
      settings.base_name = value;
    } else if (option == "--sources") {
      settings.source_list = value;
    } else if (option == "--flags") {
      if (!ParseFlags(value, &settings.flags)) return UpdateUsage();
    } else {
      return UpdateUsage();
    }
  }
  if (settings.base_name.empty()) return UpdateUsage();
  if (!IsValidBaseName(settings.base_name)) {
    std::fprintf(stderr, "Enter correct database name!\n");
    return 2;
  }
  draxil::Binding draxil;
  if (!LoadDraxil(&draxil) || !StartEngine()) return 1;
  settings.log_path = CreatorLogPath();
  StopOnInterrupt(&g_cancel);
  TerminalProgress progress(isatty(STDERR_FILENO) != 0);
  const bool success = RunUpdate(settings, CreateEngine, draxil, progress, g_cancel);
  StopEngineLink();
  return success ? 0 : 1;
}

int CombineCommand(int argc, char** argv) {
  CombineSettings settings;
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    // The only option without a value; it sets bit 0x1 in the combine flags.
    if (option == "--delete-sources") {
      settings.flags |= 0x1;
      continue;
    }
    if (i + 1 >= argc) return CombineUsage();
    const char* value = argv[++i];
    if (option == "--first") {
      settings.first = value;
    } else if (option == "--second") {
      settings.second = value;
    } else if (option == "--target") {
      settings.target = value;
    } else {
      return CombineUsage();
    }
  }
  // Combining a base with itself is refused; the target may equal either source.
  if (settings.first.empty() || settings.second.empty() || settings.target.empty() ||
      settings.first == settings.second)
    return CombineUsage();
  for (const std::string* name : {&settings.first, &settings.second, &settings.target}) {
    if (!IsValidBaseName(*name)) {
      std::fprintf(stderr, "Enter correct database name!\n");
      return 2;
    }
  }
  draxil::Binding draxil;
  if (!LoadDraxil(&draxil)) return 1;
  // Type count and target path are settled before the engine link starts.
  settings.type_count = DocumentTypeCount(draxil);
  settings.target_path = DatabasePath("", settings.target);
  settings.log_path = CreatorLogPath();
  if (!StartEngine()) return 1;
  if (settings.target != settings.first && settings.target != settings.second &&
      TargetExists(settings.target)) {
    // A combine into a database that is not a source would replace its records.
    std::fprintf(stderr, "Database with this name is already exists!\n");
    // The link is already up here, so it is stopped on this early exit too.
    StopEngineLink();
    return 2;
  }
  StopOnInterrupt(&g_cancel);
  TerminalProgress progress(isatty(STDERR_FILENO) != 0);
  const bool success = RunCombine(settings, CreateEngine, progress, g_cancel);
  StopEngineLink();
  return success ? 0 : 1;
}

}  // namespace qelix::creator
