// Visual controls as the data engines and export components see them: a component with
// a parent, a font, a background colour and visibility. These headless classes hold the
// settings; GUI layers derive from them and render.
#pragma once

#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/Rtti.h"

namespace dvl {

class TWinControl;

class TControl : public TComponent {
  DVL_PUBLISHED_CLASS(TControl, TComponent)

 public:
  explicit TControl(TComponent* AOwner = nullptr);
  ~TControl() override;

  // The control that contains this one (nullptr: none). Independent of the owner.
  TWinControl* Parent() const { return FParent; }
  void SetParent(TWinControl* parent);

  TFont& Font() { return FFont; }
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& value) { FFont.Assign(value); }
  TColor Color() const { return FColor; }
  virtual void SetColor(TColor value) { FColor = value; }
  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool value) { FVisible = value; }
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool value) { FEnabled = value; }

 private:
  friend class TWinControl;
  TWinControl* FParent = nullptr;
  TFont FFont;
  TColor FColor = clWindow;
  bool FVisible = true;
  bool FEnabled = true;
};

// A control that can contain other controls.
class TWinControl : public TControl {
  DVL_PUBLISHED_CLASS(TWinControl, TControl)

 public:
  explicit TWinControl(TComponent* AOwner = nullptr) : TControl(AOwner) {}
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  // Raises EListError for a bad index.
  TControl* Controls(int index) const;

 private:
  friend class TControl;
  std::vector<TControl*> FControls;
};

// A reusable group of controls placed on a form; the controls it owns are reached by
// the frame's name followed by "." and their own name.
class TFrame : public TWinControl {
  DVL_PUBLISHED_CLASS(TFrame, TWinControl)

 public:
  explicit TFrame(TComponent* AOwner = nullptr) : TWinControl(AOwner) {}
};

}  // namespace dvl
