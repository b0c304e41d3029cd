// creator: the database creator program. `creator create ...` runs a
// creation headless with a progress bar on the terminal; Ctrl-C stops it
// the way the dialog's Stop button does. Started by the component layer
// (`creator --embedding --socket PATH`) it serves the DocBaseCreator class,
// with its progress dialog when there is a display.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/com/activation.h"
#include "common/draxil/binding.h"
#include "common/registry/registry.h"
#include "creator/combine_update.h"
#include "creator/command_line.h"
#include "creator/component_server.h"
#include "creator/creation.h"
#include "creator/creator_log.h"
#include "creator/engine_link.h"
#include "creator/log_window.h"
#include "creator/terminal_progress.h"
#include "creator/update_commands.h"
#include "qelix/version.h"
#ifdef QELIX_CREATOR_DIALOG
#include "creator/dialog/dialog_server.h"
#endif

namespace qelix::creator {
namespace {

// Prints the one-line create usage and returns 2, the bad-usage exit status that Help documents.
int Usage() {
  std::fprintf(stderr,
               "usage: creator create --name NAME --sources \"PATH[;PATH...]\" "
               "[--path DB.kvr|FOLDER] [--flags N] [--extensions LIST] [--follow-links]\n");
  return 2;
}

int Help() {
  const char* help =
      "usage: creator create  --name NAME --sources \"PATH[;PATH...]\" [--path DB.kvr|FOLDER]\n"
      "                       [--flags N] [--extensions LIST]\n"
      "       creator update  --name NAME [--sources \"PATH[;PATH...]\"] [--flags N]\n"
      "       creator combine --first A --second B --target T [--delete-sources]\n"
      "       creator --help | --version\n"
      "\n"
      "Creates, updates and combines QELIX databases through the engine host,\n"
      "with a progress bar on a terminal; Ctrl-C stops cleanly. Without --path a\n"
      "database goes to DataBasePath/NAME/NAME.kvr (default $QELIX_HOME/databases).\n"
      "Exit status: 0 on success, 1 when the operation failed or was stopped,\n"
      "2 for bad usage. See creator(1).\n";
  // fputs returns a non-negative value on success, so the exit status is 1 only when writing to
  // stdout fails.
  return std::fputs(help, stdout) >= 0 ? 0 : 1;
}

// Options start at argv[2]. Only --follow-links stands alone; every other option takes the next
// argument as its value. The checks run in order: parse the options, then the name, the
// installation, the retrieval library and the engine link. The first failure decides the exit
// status.
int Create(int argc, char** argv) {
  CreationSettings settings;
  settings.flags = kDefaultCreationFlags;
  std::string path;
  bool have_name = false, have_sources = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--follow-links") {
      settings.follow_links = true;
      continue;
    }
    // A value option given as the last argument has no value, so this is bad usage rather than an
    // empty value.
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (option == "--name") {
      settings.base_name = value;
      have_name = true;
    } else if (option == "--sources") {
      settings.source_list = value;
      have_sources = true;
    } else if (option == "--path") {
      path = value;
    } else if (option == "--flags") {
      char* end = nullptr;
      // Base 0 accepts decimal, "0x" hex and leading-zero octal. For "12abc", end stops at 'a' and
      // the option is refused; an empty value leaves end at value.
      settings.flags = static_cast<uint32_t>(std::strtoul(value, &end, 0));
      if (end == value || *end != '\0') return Usage();
    } else if (option == "--extensions") {
      settings.extensions = value;
    } else {
      return Usage();
    }
  }
  // Both --name and --sources are required. --path, --flags and --extensions fall back to the
  // defaults set above.
  if (!have_name || !have_sources) return Usage();
  if (!IsValidBaseName(settings.base_name)) {
    std::fprintf(stderr, "Enter correct database name!\n");
    return 2;
  }

  if (!IsInstalled()) {
    std::fprintf(stderr, "Error launching program. QELIX is not installed.\n");
    return 1;
  }
  draxil::Binding draxil;
  std::string error;
  if (!draxil.Load(SettingString("Path"), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // path is empty when --path was not given; DatabasePath works out the location from it and the
  // base name.
  settings.base_path = DatabasePath(path, settings.base_name);
  settings.log_path = CreatorLogPath();

  // The engine link must be up before RunCreation creates an engine through CreateEngine. It is
  // stopped once the run returns, whatever the result.
  if (StartEngineLink() != 0) {
    std::fprintf(stderr, "Can't run server or get connection to remote serever!\n");
    return 1;
  }
  // The stop flag RunCreation checks. StopOnInterrupt gets its address so that Ctrl-C can set it,
  // like the dialog's Stop button.
  std::atomic<bool> cancel{false};
  StopOnInterrupt(&cancel);

  // The bar is redrawn in place only when stderr is a terminal; otherwise each operation is
  // printed on its own line.
  TerminalProgress progress(isatty(STDERR_FILENO) != 0);
  const bool success = RunCreation(settings, CreateEngine, draxil, progress, cancel);
  StopEngineLink();
  return success ? 0 : 1;
}

// Points at the running server only while Serve runs; outside that window it is null and a stop
// signal does nothing.
ComponentServer* g_server = nullptr;

// Signal handler: it only asks the server to stop; the server's own loop does the shutdown.
void OnStopSignal(int) {
  if (g_server) g_server->RequestStop();
}

// What the program needs before it serves: the settings, the retrieval
// library and its capability list (the default extension list). Returns
// the message to show when something is missing.
std::string LoadProgram(draxil::Binding& draxil, CreatorDefaults& defaults) {
  if (!IsInstalled())
    return "Error launching program. QELIX is not installed.";
  std::string error;
  if (!draxil.Load(SettingString("Path"), &error)) return error;
  // The library may leave capabilities null; the default extension list is then empty rather than
  // undefined.
  const char* capabilities = nullptr;
  draxil.GetCapabilities(&capabilities);
  defaults.extensions = capabilities ? capabilities : "";
  return "";
}

// Creates the engine, or answers why the engine link could not start.
EngineFactory EngineOrError(HRESULT link) {
  // The link result is captured by value. When the link failed, every engine request answers that
  // failure code, so the error comes out of the operation that asked rather than stopping the
  // server from starting.
  return [link](std::shared_ptr<IKVRFlat>* out) {
    return com::Failed(link) ? link : CreateEngine(out);
  };
}

// Arguments are scanned from argv[1], so the leading --embedding is skipped. --socket needs a
// following value; any other argument gives bad usage.
int ServeComponent(int argc, char** argv) {
  ComponentServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--embedding") continue;
    if (arg == "--socket" && i + 1 < argc) {
      options.socket_path = argv[++i];
      continue;
    }
    return Usage();
  }
  // Without --socket, the server listens on the default socket path for the DocBaseCreator class.
  if (options.socket_path.empty()) options.socket_path = com::ServerSocketPath(CLSID_DocBaseCreator);
  options.defaults.log_path = CreatorLogPath();
  options.defaults.base_path = registry::QelixHome() + "/";

  draxil::Binding draxil;
  const std::string startup_error = LoadProgram(draxil, options.defaults);
  // The engine link is started only when the program loaded. Otherwise E_FAIL stands in as the
  // link result, so each operation fails through EngineOrError instead of touching the engine.
  const HRESULT engine = startup_error.empty() ? StartEngineLink() : com::E_FAIL;
  // The operations capture draxil by reference, so they are valid only while this function's frame
  // lives. Serving happens inside this function, before it returns.
  options.operations.create = [&draxil, engine](const OperationRequest& request,
                                                CreationProgress& progress,
                                                std::atomic<bool>& cancel) {
    return RunCreation(request.settings, EngineOrError(engine), draxil, progress, cancel);
  };
  // An update carries the name, sources, extensions, flags and log path over from the request; the
  // request's base_path is not used.
  options.operations.update = [&draxil, engine](const OperationRequest& request,
                                                CreationProgress& progress,
                                                std::atomic<bool>& cancel) {
    UpdateSettings update;
    update.base_name = request.settings.base_name;
    update.source_list = request.settings.source_list;
    update.extensions = request.settings.extensions;
    update.flags = request.settings.flags;
    update.log_path = request.settings.log_path;
    return RunUpdate(update, EngineOrError(engine), draxil, progress, cancel);
  };
  // A combine needs no retrieval library, only the engine. Its target location comes from the
  // request's base_path.
  options.operations.combine = [engine](const OperationRequest& request,
                                        CreationProgress& progress, std::atomic<bool>& cancel) {
    CombineSettings combine;
    combine.first = request.first;
    combine.second = request.second;
    combine.target = request.target;
    combine.target_path = request.settings.base_path;
    combine.flags = request.settings.flags;
    combine.log_path = request.settings.log_path;
    return RunCombine(combine, EngineOrError(engine), progress, cancel);
  };

  int status = 1;
#ifdef QELIX_CREATOR_DIALOG
  // With a display, the dialog serves and receives startup_error to show. The link is stopped only
  // if it was started, which is what Succeeded(engine) tells.
  if (dialog::ScreenAvailable()) {
    status = dialog::ServeWithDialog(argc, argv, std::move(options), startup_error);
    if (com::Succeeded(engine)) StopEngineLink();
    return status;
  }
#endif
  // Without a dialog, a startup error ends the program with status 1. The engine link was never
  // started in this case, so there is nothing to stop.
  if (!startup_error.empty()) {
    std::fprintf(stderr, "%s\n", startup_error.c_str());
    return 1;
  }
  LogWindow window(options.defaults.log_path);
  ComponentServer server(std::move(options), window);
  std::string error;
  switch (server.Listen(&error)) {
    // Another server already answering on the socket counts as success: exit 0 without serving.
    case com::LocalServer::StartResult::kAnotherServerRuns:
      status = 0;
      break;
    case com::LocalServer::StartResult::kFailed:
      std::fprintf(stderr, "Error initializing ATL! Call developers for support.\n%s\n",
                   error.c_str());
      break;
    case com::LocalServer::StartResult::kListening: {
      // g_server is set before the handlers are installed, so a signal that arrives once they are
      // in place always finds the server.
      g_server = &server;
      struct sigaction action {};
      action.sa_handler = OnStopSignal;
      sigaction(SIGINT, &action, nullptr);
      sigaction(SIGTERM, &action, nullptr);
      // With SIGPIPE ignored, writing to a client that has closed its socket returns an error
      // instead of ending the process.
      signal(SIGPIPE, SIG_IGN);
      server.Serve();
      // Cleared after Serve returns, because server is a local that is about to go out of scope.
      g_server = nullptr;
      status = 0;
      break;
    }
  }
  if (com::Succeeded(engine)) StopEngineLink();
  return status;
}

}  // namespace
}  // namespace qelix::creator

// Dispatch looks only at argv[1] and the first match wins. The subcommands parse the remaining
// arguments themselves; with no argument at all the program refuses to run, with status 1.
int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--help") return qelix::creator::Help();
  if (argc >= 2 && std::string_view(argv[1]) == "--version") return qelix::PrintVersion("creator");
  if (argc >= 2 && std::string_view(argv[1]) == "create") return qelix::creator::Create(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "update")
    return qelix::creator::UpdateCommand(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "combine")
    return qelix::creator::CombineCommand(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "--embedding")
    return qelix::creator::ServeComponent(argc, argv);
  // Any other first argument, an option or a word, is bad usage with status 2.
  if (argc >= 2 && std::string_view(argv[1]).starts_with("-")) return qelix::creator::Usage();
  if (argc >= 2) return qelix::creator::Usage();
  std::fprintf(stderr, "This is the component of QELIX! Do not run it separately.\n");
  return 1;
}
