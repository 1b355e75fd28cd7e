// Label, edit and button nodes: text in a rectangle of an image node (rows,
// alignment, wrapping, scrolling), a one-line input field with a caret and
// Enter/Escape hooks, the general control TMegaButton and a debugging marker.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interface/IE_ImageNodes.h"

class TLabelNode : public TImageNode {
 public:
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;
  void Paint() override;
  void ExeMethod(const std::string& command) override;  // "SCROLLUP", "SCROLLDOWN"
  void FlashOn() override;
  void FlashOff() override;
  void FlashStop() override;

  // A text framed by "@" is a localised text in hexadecimal UTF-16 form and
  // is decoded ("xmode" 1 masks it); the result is laid out in rows at "#R"
  // and, with TEXTWRAP, between words.
  virtual void SetText(const std::string& text);
  const std::string& GetText() const { return text_; }  // the caret included while editing
  void SetTextColor(uint32_t argb) { textColor_ = argb; }
  uint32_t GetTextColor() const { return textColor_; }
  uint32_t GetToggleOnTextColor() const { return toggleOnTextColor_; }
  void SetTextLeft(int32_t left) { textLeft_ = left; }
  void SetTextTop(int32_t top) { textTop_ = top; }
  // Store and lay the text out again when changed.
  void SetTextWidth(int32_t width);
  void SetTextHeight(int32_t height);
  void ScrollUp();
  void ScrollDown();
  int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
  const std::vector<std::string>& Rows() const { return rows_; }
  int32_t FirstRow() const { return firstRow_; }
  RECT GetTextRect() const;
  int32_t VisibleRowCount() const;  // rows whole in TEXTHEIGHT
  int32_t RowHeight() const;        // FONTSIZE + 2, at least 1

 protected:
  ~TLabelNode() override = default;

  void layOut(const std::string& text);  // TEXT as given, no decoding

  uint8_t textAlign_ = 0;      // the text layer's alignments
  uint8_t textVertAlign_ = 0;  // 0 TOP, 1 CENTER, 2 BOTTOM
  int32_t textTop_ = 0;
  int32_t textLeft_ = 0;
  int32_t textWidth_ = 0;
  int32_t textHeight_ = 0;
  int32_t fontSize_ = 15;
  uint32_t textColor_ = 0;  // in use
  uint32_t baseTextColor_ = 0;
  bool textWrap_ = false;
  bool plainText_ = false;  // PLAINTEXT: a logged or typed "#" is drawn as it is
  uint32_t toggleOffTextColor_ = 0;
  uint32_t toggleOnTextColor_ = 0;
  std::string text_;
  std::vector<std::string> rows_;
  std::vector<std::u16string> wideRows_;  // the rows as the text layer takes them, made once per text
  int32_t firstRow_ = 0;
};

class TEditNode : public TLabelNode {
 public:
  using TEditCallback = std::function<void(TEditNode*)>;
  static constexpr int32_t kMaxLength = 20;  // characters, the caret counted

  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;
  bool KeyDown(int32_t keyCode) override;               // edits while EDIT; the hot key first
  void ExeMethod(const std::string& command) override;  // "ENTER"

  // A text set while editing gets the caret at its end, as EDIT puts it.
  void SetText(const std::string& text) override;
  void SetEdit(bool on);  // the caret at the end, or taken out
  bool GetEdit() const { return edit_; }
  int32_t GetCaret() const { return caret_; }
  // The callback first; then, with ONENTER, EditText holds TEXT without the
  // caret while the hook runs.
  void Enter();
  void Escape();
  void SetOnEnter(TEditCallback callback) { onEnterCallback_ = std::move(callback); }
  void SetOnEscape(TEditCallback callback) { onEscapeCallback_ = std::move(callback); }

 protected:
  ~TEditNode() override = default;

  // Positions count characters, not bytes; typed text is set raw, never decoded.
  void setCaret(int32_t position);
  void runWithEditText(const std::string& hook);

  bool edit_ = false;
  int32_t caret_ = -1;
  std::string onEnter_;
  std::string onEsc_;
  TEditCallback onEnterCallback_;
  TEditCallback onEscapeCallback_;
};

// The control interface descriptions make when they name no class.
class TMegaButton : public TEditNode {
 protected:
  ~TMegaButton() override = default;
};

// A debugging marker over the render root's object named "bullet_", with
// the angles it is seen at from the camera; off screen while there is none.
class TTestPoint : public TMegaButton {
 public:
  TTestPoint();
  void Tick(int32_t ms) override;
  void Paint() override;

 protected:
  ~TTestPoint() override = default;

  bool found_ = false;
  float angleX_ = 0.0f;  // radians
  float angleY_ = 0.0f;
};

void IE_RegisterLabelNodeClasses();
