// Figures of the vocabulary module on the generated global vocabulary:
//   load time (front-coded and plain), lookups per second, contents
//   encoder and decoder MB/s on real Russian and English text (one core),
//   paradigm latency per word.
// usage: vocab_bench [VOCABULARY] [--ru FILE...] [--en FILE...]
// Defaults: the build's global vocabulary, the Russian fortunes of
// Debian fortunes-ru (*.u8) and the licence texts in /usr/share/common-licenses.
#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/text/text.h"
#include "engine/vocab/contents_codec.h"
#include "engine/vocab/contents_format.h"
#include "engine/vocab/paradigm.h"
#include "engine/vocab/vocabulary.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace qelix;

namespace {

// Figures are taken in this thread's CPU time, so that a busy machine
// does not distort them; load times are shown in wall time too.
struct CpuClock {
  using time_point = double;
  static double now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
  }
};
double Seconds(double since) { return CpuClock::now() - since; }
double WallSeconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string ReadText(const std::vector<std::string>& files) {
  std::string out;
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    out += '\n';
  }
  return text::Utf8ToCp1251(out);
}

// Text pages of at most 2047 characters, split at a blank where one is near.
std::vector<uint8_t> Pages(const std::string& text) {
  std::vector<uint8_t> pages;
  for (size_t at = 0; at < text.size();) {
    size_t take = std::min(text.size() - at, vocab::kPageBytes - 1);
    if (at + take < text.size()) {
      const size_t blank = text.rfind(' ', at + take);
      if (blank != std::string::npos && blank > at + take - 25) take = blank - at;
    }
    const size_t page = pages.size();
    pages.resize(page + vocab::kPageBytes, 0);
    std::copy_n(text.begin() + static_cast<long>(at), take, pages.begin() + static_cast<long>(page));
    at += take;
  }
  return pages;
}

void CodecFigures(const char* language, const vocab::Vocabulary& vocabulary, const std::string& text) {
  const vocab::VocTable& words = vocabulary.words();
  if (text.empty()) {
    std::printf("%s text: none found\n", language);
    return;
  }
  const std::vector<uint8_t> pages = Pages(text);
  std::vector<uint32_t> values;
  // The encoder remembers the words it looked up (per thread, from record
  // to record): once with that memo emptied before every pass over the
  // text, the first meeting with its words, and once as it stays.
  auto encode_rate = [&](bool cold) {
    size_t rounds = 0;
    const double start = CpuClock::now();
    do {
      if (cold) vocab::ForgetRecentForms();
      vocab::EncodeContents(vocabulary, pages, false, values);
      ++rounds;
    } while (Seconds(start) < 1.0);
    return static_cast<double>(text.size()) * rounds / Seconds(start) / 1e6;
  };
  const double encode_cold = encode_rate(true);
  const double encode = encode_rate(false);

  const std::vector<uint8_t> stored = vocab::ContentsBytes(values);
  size_t references = 0;
  for (uint32_t v : values) references += (v & vocab::kLiteralBit) == 0;
  size_t rounds = 0;
  size_t decoded = 0;
  const double start = CpuClock::now();
  do {
    decoded = vocab::DecodeContents(words, stored).size();
    ++rounds;
  } while (Seconds(start) < 1.0);
  const double decode = static_cast<double>(decoded) * rounds / Seconds(start) / 1e6;
  std::printf("%s text: %.2f MB in %zu pages -> %zu values (%.0f %% references), stored %.2f bytes per character\n",
              language, text.size() / 1e6, pages.size() / vocab::kPageBytes, values.size(),
              100.0 * references / std::max<size_t>(values.size(), 1), static_cast<double>(stored.size()) / text.size());
  std::printf("  encoder %.0f MB/s of text (%.0f MB/s starting cold each pass), decoder %.0f MB/s of text"
              " (one core, CPU time)\n",
              encode, encode_cold, decode);
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (char c : text) {
    if (text::IsWordChar1251(static_cast<uint8_t>(c))) {
      w += c;
    } else if (!w.empty()) {
      out.push_back(text::ToLower1251(w));
      w.clear();
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
#ifdef QELIX_GLOBAL_VOCABULARY
  path = QELIX_GLOBAL_VOCABULARY;
#endif
  std::vector<std::string> ru, en;
  std::vector<std::string>* list = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ru") list = &ru;
    else if (a == "--en") list = &en;
    else if (list) list->push_back(a);
    else path = a;
  }
  if (ru.empty() && fs::is_directory("/usr/share/games/fortunes/ru")) {
    for (const auto& e : fs::directory_iterator("/usr/share/games/fortunes/ru")) {
      if (e.path().extension() == ".u8") ru.push_back(e.path().string());
    }
    std::sort(ru.begin(), ru.end());
  }
  if (en.empty()) {
    for (const char* f : {"GPL-3", "GPL-2", "LGPL-3", "LGPL-2.1", "Apache-2.0", "MPL-2.0", "GFDL-1.3", "Artistic"}) {
      const std::string p = std::string("/usr/share/common-licenses/") + f;
      if (fs::exists(p)) en.push_back(p);
    }
  }

  // Start-up load: file, norm index and stop list, as the engine does it.
  vocab::GlobalVocabulary global;
  auto wall = Clock::now();
  auto start = CpuClock::now();
  if (!global.Load("global", path, nullptr)) {
    std::fprintf(stderr, "vocab_bench: cannot load %s\n", path.c_str());
    return 1;
  }
  const double load_front = Seconds(start);
  const double load_front_wall = WallSeconds(wall);
  const auto v = global.Current();
  const std::string plain = (fs::temp_directory_path() / "vocab_bench_plain.voc").string();
  vocab::WriteVocabularyFile(plain, std::span(v->words().data(), v->size()));
  vocab::GlobalVocabulary plain_global;
  wall = Clock::now();
  start = CpuClock::now();
  plain_global.Load("plain", plain, nullptr);
  const double load_plain = Seconds(start);
  const double load_plain_wall = WallSeconds(wall);
  fs::remove(plain);
  std::printf("vocabulary: %zu entries, %.1f MB front-coded\n", v->size(), fs::file_size(path) / 1e6);
  std::printf("  load at start-up: %.0f ms CPU (%.0f ms wall) front-coded, %.0f ms CPU (%.0f ms wall) plain (%.1f MB)\n",
              load_front * 1e3, load_front_wall * 1e3, load_plain * 1e3, load_plain_wall * 1e3, v->size() * 28 / 1e6);

  // Lookups: random vocabulary forms (hits) and words of the texts.
  const std::string ru_text = ReadText(ru);
  const std::string en_text = ReadText(en);
  std::vector<std::string> probes;
  std::mt19937 random(7);
  for (int i = 0; i < 500000; ++i) probes.emplace_back((*v)[random() % v->size()].form());
  for (const auto* t : {&ru_text, &en_text}) {
    std::vector<std::string> w = Words(*t);
    for (size_t i = 0; i < w.size() && i < 500000; ++i) probes.push_back(w[i]);
  }
  std::shuffle(probes.begin(), probes.end(), random);
  size_t found = 0, hashed = 0;
  start = CpuClock::now();
  for (const std::string& p : probes) found += v->Lookup(p) >= 0;
  const double lookup = Seconds(start);
  std::vector<std::array<char, vocab::kWordBytes>> padded(probes.size());
  for (size_t i = 0; i < probes.size(); ++i) {
    padded[i] = {};
    std::copy_n(probes[i].begin(), std::min(probes[i].size(), vocab::kWordBytes), padded[i].begin());
  }
  start = CpuClock::now();
  for (const auto& p : padded) hashed += v->FindForm(p.data()) >= 0;
  const double find = Seconds(start);
  std::printf("  lookups: %.1f million/s by bisection, %.1f million/s by the encoder's hash index"
              " (%zu probes, %.0f %% found)\n",
              probes.size() / lookup / 1e6, probes.size() / find / 1e6, probes.size(), 100.0 * found / probes.size());

  CodecFigures("Russian", *v, ru_text);
  CodecFigures("English", *v, en_text);

  // Paradigms of text words, one call per word.
  std::vector<std::string> sample = Words(ru_text);
  std::vector<std::string> en_words = Words(en_text);
  sample.resize(std::min<size_t>(sample.size(), 1000));
  sample.insert(sample.end(), en_words.begin(), en_words.begin() + std::min<size_t>(en_words.size(), 1000));
  double worst = 0, total = 0;
  for (const std::string& w : sample) {
    const double t = CpuClock::now();
    const std::string p = vocab::ParadigmaWords(*v, w);
    const double s = Seconds(t);
    total += s;
    worst = std::max(worst, s);
  }
  std::printf("  paradigms: %.3f ms per word on average, %.3f ms at most (%zu words)\n",
              1e3 * total / std::max<size_t>(sample.size(), 1), 1e3 * worst, sample.size());
  return 0;
}
