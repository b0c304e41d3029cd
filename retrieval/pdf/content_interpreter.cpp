#include "retrieval/pdf/content_interpreter.h"

#include <cmath>
#include <vector>

#include "retrieval/pdf/font.h"
#include "retrieval/pdf/lexer.h"

namespace qelix::pdf {
namespace {

constexpr size_t kMaxOperands = 64;
// A jump of the pen by more than this share of the font size, on the same
// baseline, separates words (inter-word spaces are 0.22 to 0.35 em, kerning
// below 0.1 em).
constexpr double kWordGap = 0.15;
constexpr size_t kMaxSavedStates = 256;

// An affine transformation [a b c d e f], as PDF writes them.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  // This transformation followed by `then`.
  Matrix Then(const Matrix& then) const {
    return {a * then.a + b * then.c,       a * then.b + b * then.d,       c * then.a + d * then.c,
            c * then.b + d * then.d,       e * then.a + f * then.c + then.e, e * then.b + f * then.d + then.f};
  }
  void Apply(double x, double y, double& out_x, double& out_y) const {
    out_x = a * x + c * y + e;
    out_y = b * x + d * y + f;
  }
  // The point that Apply maps to (x, y); false for a flat matrix.
  bool Unapply(double x, double y, double& out_x, double& out_y) const {
    const double det = a * d - b * c;
    if (std::fabs(det) < 1e-12) return false;
    x -= e;
    y -= f;
    out_x = (d * x - c * y) / det;
    out_y = (a * y - b * x) / det;
    return true;
  }
};

// What q saves and Q restores.
struct SavedState {
  const FontRecord* font;
  Matrix ctm;
};

struct TextState {
  const FontRecord* font = nullptr;
  double font_size = 10;
  double h_scale = 1;   // horizontal scale of the text matrix
  double v_scale = 1;   // vertical scale of the text matrix
  double h_scaling = 1; // Tz / 100
  double char_spacing = 0;
  double word_spacing = 0;
  double leading = 0;
  double x = 0;
  double y = 0;
  double line_x = 0;
};

class Interpreter {
 public:
  Interpreter(std::string_view content, ContentResources& resources, size_t limit, std::string& out)
      : lexer_(content), resources_(resources), limit_(limit), out_(out) {}

  void Run() {
    for (Token t = lexer_.Next(); t.kind != TokenKind::kEnd && out_.size() < limit_; t = lexer_.Next()) {
      switch (t.kind) {
        case TokenKind::kKeyword:
          Operator(t.text);
          operands_.clear();
          break;
        case TokenKind::kArrayOpen:
          ReadArray();
          Push(t);
          break;
        case TokenKind::kDictOpen:
          SkipDictionary();
          Push(t);
          break;
        case TokenKind::kArrayClose:
        case TokenKind::kDictClose:
          break;
        default:
          Push(t);
      }
    }
  }

 private:
  void Push(const Token& t) {
    if (operands_.size() < kMaxOperands) operands_.push_back(t);
  }

  // Number operand `i` counted from the end (0 = last), or 0.
  double Num(size_t i) const {
    if (i >= operands_.size()) return 0;
    const Token& t = operands_[operands_.size() - 1 - i];
    return t.kind == TokenKind::kNumber ? t.number : 0;
  }
  const Token* Last() const { return operands_.empty() ? nullptr : &operands_.back(); }

  void ReadArray() {
    array_.clear();
    int depth = 1;
    for (Token t = lexer_.Next(); t.kind != TokenKind::kEnd; t = lexer_.Next()) {
      if (t.kind == TokenKind::kArrayOpen) {
        ++depth;
      } else if (t.kind == TokenKind::kArrayClose) {
        if (--depth == 0) return;
      } else if (depth == 1 && array_.size() < (1u << 16)) {
        array_.push_back(t);
      }
    }
  }

  void SkipDictionary() {
    int depth = 1;
    for (Token t = lexer_.Next(); t.kind != TokenKind::kEnd; t = lexer_.Next()) {
      if (t.kind == TokenKind::kDictOpen) ++depth;
      if (t.kind == TokenKind::kDictClose && --depth == 0) return;
    }
  }

  // Inline image data runs from after "ID" and one white byte to an "EI"
  // standing between white bytes.
  void SkipInlineImage() {
    std::string_view data = lexer_.data();
    size_t pos = lexer_.position() + 1;
    for (;;) {
      size_t ei = data.find("EI", pos);
      if (ei == std::string_view::npos) {
        lexer_.set_position(data.size());
        return;
      }
      bool before = ei > 0 && IsPdfWhite(static_cast<uint8_t>(data[ei - 1]));
      bool after = ei + 2 == data.size() || IsPdfWhite(static_cast<uint8_t>(data[ei + 2]));
      if (before && after) {
        lexer_.set_position(ei + 2);
        return;
      }
      pos = ei + 2;
    }
  }

  void Write(char c) { out_.push_back(c); }
  // A word or line break: an accent waiting for its letter is dropped.
  void Break(char c) {
    Write(c);
    pending_accent_ = Accent::kNone;
  }

  void NextLine() {
    if (!joining_) Break('\n');
    s_.y -= s_.leading * s_.v_scale;
    s_.x = s_.line_x;
  }

  // Moves the pen to a new line start, writing LF for a new baseline or a
  // blank for a jump ahead on the same one.
  void MoveTo(double new_x, double new_y, bool blank_at_threshold) {
    // In a text object before its first glyph, the break is decided at
    // that glyph, against the text before the object.
    if (!joining_) BreakForMove(new_x - s_.x, new_y - s_.y, blank_at_threshold);
    s_.x = s_.line_x = new_x;
    s_.y = new_y;
  }

  // The break a pen move by (dx, dy) in text space stands for.
  void BreakForMove(double dx, double dy, bool blank_at_threshold) {
    const double threshold = WordGap() - s_.word_spacing;
    if (std::fabs(dy) >= s_.v_scale * std::fabs(s_.font_size)) {
      Break('\n');
    } else if (dx > threshold || (blank_at_threshold && dx == threshold) || JumpsBack(dx)) {
      Break(' ');
    }
  }

  // Shows the glyphs of a string. In a TJ array `kern` holds the kerning
  // since the last glyph (thousandths of the font size, negative to the
  // right); it becomes a break at the next glyph that is not an accent.
  // An accent's own width counts as kerning: it is set over a letter with
  // the pen moved back, which is no gap between words.
  void Show(const Token& t, double* kern = nullptr) {
    std::string bytes;
    if (t.kind == TokenKind::kLiteralString) {
      bytes = DecodeLiteralString(t.text);
    } else if (t.kind == TokenKind::kHexString) {
      bytes = DecodeHexString(t.text);
    } else {
      return;
    }
    const FontRecord* font = s_.font;
    const bool two_byte = font && font->TwoByteCodes();
    // Character spacing as wide as a word space (justified text set letter
    // by letter) separates words inside one string.
    const bool spaced = s_.char_spacing * s_.h_scaling > WordGap();
    for (size_t i = 0; i < bytes.size(); ++i) {
      const bool first = i == 0;
      uint32_t code = static_cast<uint8_t>(bytes[i]);
      if (two_byte) code = code << 8 | (i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[++i]) : 0);
      GlyphText text = font ? font->Text(code) : BuiltinGlyph(CodeBase::kStandard, code);
      const double width = font ? font->Width(code) : 1000;
      if (text.IsAccent()) {
        // Fonts draw an accent before the letter it stands on.
        pending_accent_ = text.accent;
        if (kern) *kern -= width;
      } else {
        if (joining_) JoinToEarlierText();
        if (kern) {
          WriteKerningBreak(*kern);
          *kern = 0;
        }
        if (spaced && !first && !text.IsBlank() && !out_.empty() && out_.back() != ' ') Break(' ');
        const size_t start = out_.size();
        out_.append(text.view());
        if (pending_accent_ != Accent::kNone && text.length > 0) {
          out_[start] = static_cast<char>(ComposeAccent(static_cast<uint8_t>(out_[start]), pending_accent_));
        }
        pending_accent_ = Accent::kNone;
      }
      s_.x += (width * s_.font_size / 1000 * s_.h_scale + (text.IsBlank() ? s_.word_spacing : s_.char_spacing)) *
              s_.h_scaling;
    }
    NoteTextEnd();
  }

  void WriteKerningBreak(double kern) {
    if (kern < -4000) {
      Break('\t');
    } else if (kern < -kWordGap * 1000) {
      Break(' ');
    }
  }

  void NoteTextEnd() {
    if (joining_) return;  // nothing drawn yet in this text object
    ctm_.Apply(s_.x, s_.y, text_end_x_, text_end_y_);
    text_end_known_ = true;
  }

  // BT starts the text matrix afresh, and cm may have moved the origin
  // since the last text object, so the first glyph of an object is placed
  // against where the earlier text ended, taken into this object's user
  // space, by the same rules as a move inside a text object.
  void JoinToEarlierText() {
    joining_ = false;
    if (out_.empty() || IsPdfWhite(static_cast<uint8_t>(out_.back()))) return;
    double x = 0, y = 0;
    if (!text_end_known_) {
      Break('\n');  // after the text of a form, or at the start of one
    } else if (ctm_.Unapply(text_end_x_, text_end_y_, x, y)) {
      BreakForMove(s_.x - x, s_.y - y, false);
    }
  }

  // A jump back on the same baseline by more than a whole em starts
  // another word (the next cell of a table row, a line drawn from its
  // end); accents and overstrikes move back by less.
  bool JumpsBack(double gap) const { return gap < -WordGap() / kWordGap; }

  // The smallest pen jump on one baseline that stands for a word space.
  double WordGap() const { return kWordGap * s_.h_scaling * s_.h_scale * std::fabs(s_.font_size); }

  void ShowArray() {
    double kern = 0;
    for (const Token& t : array_) {
      if (t.kind == TokenKind::kNumber) {
        s_.x -= t.number * s_.font_size / 1000 * s_.h_scale * s_.h_scaling;
        kern += t.number;
      } else {
        Show(t, &kern);
      }
    }
    if (!joining_) WriteKerningBreak(kern);
    NoteTextEnd();
  }

  void Operator(std::string_view op) {
    switch (op.size()) {
      case 1:
        if (op == "q") {
          if (!in_text_ && saved_.size() < kMaxSavedStates) saved_.push_back({s_.font, ctm_});
        } else if (op == "Q") {
          if (!in_text_ && !saved_.empty()) {
            s_.font = saved_.back().font;
            ctm_ = saved_.back().ctm;
            saved_.pop_back();
          }
        } else if (op == "'") {
          NextLine();
          if (Last()) Show(*Last());
        } else if (op == "\"") {
          s_.word_spacing = Num(2) * s_.h_scale;
          s_.char_spacing = Num(1) * s_.h_scale;
          NextLine();
          if (Last()) Show(*Last());
        }
        return;
      case 2:
        break;
      default:
        return;
    }
    if (op == "BT") {
      in_text_ = true;
      joining_ = true;
      s_.x = s_.y = s_.line_x = 0;
      s_.h_scale = s_.v_scale = 1;
    } else if (op == "ET") {
      in_text_ = false;
    } else if (op == "Tj") {
      if (Last()) Show(*Last());
    } else if (op == "TJ") {
      ShowArray();
    } else if (op == "Td" || op == "TD") {
      if (op == "TD") s_.leading = -Num(0);
      MoveTo(s_.line_x + Num(1) * s_.h_scale, s_.y + Num(0) * s_.v_scale, false);
    } else if (op == "Tm") {
      s_.h_scale = std::hypot(Num(5), Num(4));
      s_.v_scale = std::hypot(Num(3), Num(2));
      MoveTo(Num(1), Num(0), true);
    } else if (op == "T*") {
      NextLine();
    } else if (op == "Tf") {
      if (operands_.size() >= 2 && operands_[operands_.size() - 2].kind == TokenKind::kName) {
        s_.font = resources_.Font(operands_[operands_.size() - 2].text);
      }
      s_.font_size = Num(0);
    } else if (op == "Tc") {
      s_.char_spacing = Num(0) * s_.h_scale;
    } else if (op == "Tw") {
      s_.word_spacing = Num(0) * s_.h_scale;
    } else if (op == "Tz") {
      s_.h_scaling = Num(0) / 100;
    } else if (op == "TL") {
      s_.leading = Num(0);
    } else if (op == "cm") {
      ctm_ = Matrix{Num(5), Num(4), Num(3), Num(2), Num(1), Num(0)}.Then(ctm_);
    } else if (op == "Do") {
      if (Last() && Last()->kind == TokenKind::kName) {
        const size_t before = out_.size();
        resources_.DrawXObject(Last()->text, out_);
        if (out_.size() != before) text_end_known_ = false;  // a form's text lies between
      }
    } else if (op == "ID") {
      SkipInlineImage();
    }
  }

  Lexer lexer_;
  ContentResources& resources_;
  const size_t limit_;
  std::string& out_;
  TextState s_;
  bool in_text_ = false;
  std::vector<Token> operands_;
  std::vector<Token> array_;
  std::vector<SavedState> saved_;
  Matrix ctm_;
  bool joining_ = false;  // in a text object before its first glyph
  bool text_end_known_ = false;
  double text_end_x_ = 0;  // where the last glyph ended, in device space
  double text_end_y_ = 0;
  Accent pending_accent_ = Accent::kNone;
};

}  // namespace

void InterpretContent(std::string_view content, ContentResources& resources, size_t limit, std::string& out) {
  Interpreter(content, resources, limit, out).Run();
}

}  // namespace qelix::pdf
