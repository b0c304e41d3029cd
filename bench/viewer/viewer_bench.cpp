// viewer_bench: how fast vistrel shows a document. Each figure is taken on
// fresh vistrel processes started through the component layer (class
// Vistrel, one process per object) on a private X display, against a
// database made by the creator with its sources stored:
//   process start -> frame shown   create the object, GetWindowHandle,
//                                  SetParam("Pos") (the frame is shown)
//   OpenDocument -> first paint    OpenDocument answers once the page has
//                                  been painted (the browser: once loaded)
// for a 10 MB PDF at page 200, a 50-page DjVu at page 40 and a 1 MB HTML
// page; the browser's first start in a process is measured apart from a
// second page in the same process.
//
// usage: viewer_bench [ROUNDS]   (default 5)
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/com/activation.h"
#include "common/com/vistrel_remote.h"
#include "qelix/viewer/vistrel.h"
#include "viewer/tests/sample_documents.h"
#include "viewer/tests/stored_documents.h"
#include "viewer/tests/xvfb_display.h"

namespace qelix::viewer {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
  std::vector<double> ms;
  void Add(double v) { ms.push_back(v); }
  double Median() {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[ms.size() / 2];
  }
  double Max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

std::shared_ptr<IVistrel> StartViewer(double* shown_ms) {
  const auto start = Clock::now();
  std::shared_ptr<com::IUnknown> object;
  std::string error;
  if (com::CreateLocalServerObject(CLSID_Vistrel, &object, &error) != 0) {
    std::fprintf(stderr, "cannot start vistrel: %s\n", error.c_str());
    return nullptr;
  }
  auto viewer = com::QueryInterface<IVistrel>(object);
  uint32_t window = 0;
  if (!viewer || viewer->GetWindowHandle(&window) != 0) return nullptr;
  viewer->SetParam(std::string("Pos"), Variant::I4(0));
  *shown_ms = MsSince(start);
  return viewer;
}

// `target` 0: a figure without a target.
void Print(const char* what, Figures& f, double target) {
  const double median = f.Median();
  std::printf("%-48s median %7.1f ms  max %7.1f ms  (%zu runs)", what, median, f.Max(), f.ms.size());
  if (target > 0) std::printf("  target %4.0f ms  %s", target, median <= target ? "ok" : "OVER");
  std::printf("\n");
}

int Run(int rounds) {
  if (!fs::exists(GLOBAL_VOCABULARY)) {
    std::fprintf(stderr, "build the target vocab_data first\n");
    return 1;
  }
  testing::XvfbDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "Xvfb cannot be started\n");
    return 1;
  }
  setenv("DISPLAY", display.name().c_str(), 1);
  unsetenv("QT_QPA_PLATFORM");
  // Drawing the sample pages needs fonts; this process draws off the screen.
  int argc = 3;
  char name[] = "viewer_bench", option[] = "-platform", platform[] = "offscreen";
  char* argv[] = {name, option, platform, nullptr};
  QGuiApplication app(argc, argv);
  if (geteuid() == 0) setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox", 0);

  testing::StoredDocuments documents(
      fs::path("/tmp") / ("qxviewbench." + std::to_string(getpid())),
      {TORVANED_PATH, CREATOR_PATH, QELIX_INSTALL_PATH, DRAXIL_FOLDER, GLOBAL_VOCABULARY, VISTREL_PATH});
  documents.more_documents = [](const fs::path& folder) {
    std::ofstream(folder / "large.pdf", std::ios::binary) << testing::MakePdf(250, 40 * 1024);
    std::ofstream(folder / "large.htm", std::ios::binary) << testing::MakeHtml(1024 * 1024);
    return testing::MakeDjvu(50, QString::fromStdString((folder / "large.djvu").string()));
  };
  std::string error;
  const auto built = Clock::now();
  if (!documents.Build(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("database with stored sources made in %.1f s; large.pdf %.1f MB, large.djvu %.1f MB, "
              "large.htm %.1f MB\n",
              MsSince(built) / 1000, fs::file_size(documents.sources() / "large.pdf") / 1048576.0,
              fs::file_size(documents.sources() / "large.djvu") / 1048576.0,
              fs::file_size(documents.sources() / "large.htm") / 1048576.0);
  com::RegisterVistrelRemoting();

  struct Document {
    const char* label;
    const char* name;
    int page;
    Figures open;
  };
  Document kinds[] = {{"OpenDocument -> first paint, 10 MB PDF p.200", "large.pdf", 200, {}},
                      {"OpenDocument -> first paint, 50-page DjVu p.40", "large.djvu", 40, {}},
                      {"OpenDocument -> loaded, 1 MB HTML (browser up)", "large.htm", 0, {}}};
  Figures shown, browser_first;
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    for (Document& d : kinds) {
      double up = 0;
      auto viewer = StartViewer(&up);
      if (!viewer) return 1;
      shown.Add(up);
      const bool html = std::string(d.name).ends_with(".htm");
      if (html) {
        // The browser's first start in this process, with a small page.
        auto start = Clock::now();
        failures += viewer->OpenDocument(documents.Url("next.htm"), 0) != 0;
        browser_first.Add(MsSince(start));
      }
      auto start = Clock::now();
      failures += viewer->OpenDocument(documents.Url(d.name, d.page), 0) != 0;
      d.open.Add(MsSince(start));
      viewer->Close();
    }
  }
  std::printf("\n%d rounds on %s\n", rounds, display.name().c_str());
  Print("process start -> frame shown", shown, 500);
  for (Document& d : kinds) Print(d.label, d.open, 300);
  Print("browser's first start (small page)", browser_first, 0);
  if (failures) std::printf("%d openings failed\n", failures);
  return failures ? 1 : 0;
}

}  // namespace
}  // namespace qelix::viewer

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  return qelix::viewer::Run(rounds);
}
