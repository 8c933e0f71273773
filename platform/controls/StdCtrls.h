// Controls that hold a list of texts: memo (its lines), list box and combo box (their
// items). The TCustom classes are what engines and actions read; TMemo, TListBox and
// TComboBox are the headless implementations.
#pragma once

#include <string>
#include <string_view>

#include "platform/StringList.h"
#include "platform/controls/Controls.h"

namespace dvl {

class TCustomMemo : public TWinControl {
  DVL_PUBLISHED_CLASS(TCustomMemo, TWinControl)

 public:
  explicit TCustomMemo(TComponent* AOwner = nullptr) : TWinControl(AOwner) {}
  virtual TStrings& Lines() = 0;
};

class TMemo : public TCustomMemo {
  DVL_PUBLISHED_CLASS(TMemo, TCustomMemo)

 public:
  explicit TMemo(TComponent* AOwner = nullptr) : TCustomMemo(AOwner) {}
  TStrings& Lines() override { return FLines; }

 private:
  TStringList FLines;
};

class TCustomListBox : public TWinControl {
  DVL_PUBLISHED_CLASS(TCustomListBox, TWinControl)

 public:
  explicit TCustomListBox(TComponent* AOwner = nullptr) : TWinControl(AOwner) {}
  virtual TStrings& Items() = 0;
  // The selected line, -1 for none.
  virtual int ItemIndex() const = 0;
};

class TListBox : public TCustomListBox {
  DVL_PUBLISHED_CLASS(TListBox, TCustomListBox)

 public:
  explicit TListBox(TComponent* AOwner = nullptr) : TCustomListBox(AOwner) {}
  TStrings& Items() override { return FItems; }
  int ItemIndex() const override { return FItemIndex; }
  void SetItemIndex(int value) { FItemIndex = value; }

 private:
  TStringList FItems;
  int FItemIndex = -1;
};

class TCustomComboBox : public TWinControl {
  DVL_PUBLISHED_CLASS(TCustomComboBox, TWinControl)

 public:
  explicit TCustomComboBox(TComponent* AOwner = nullptr) : TWinControl(AOwner) {}
  virtual TStrings& Items() = 0;
  // The text in the edit part.
  virtual std::string Text() const = 0;
};

class TComboBox : public TCustomComboBox {
  DVL_PUBLISHED_CLASS(TComboBox, TCustomComboBox)

 public:
  explicit TComboBox(TComponent* AOwner = nullptr) : TCustomComboBox(AOwner) {}
  TStrings& Items() override { return FItems; }
  std::string Text() const override { return FText; }
  void SetText(std::string_view value) { FText = value; }

 private:
  TStringList FItems;
  std::string FText;
};

}  // namespace dvl
