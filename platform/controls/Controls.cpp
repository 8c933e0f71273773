#include "platform/controls/Controls.h"

#include <algorithm>
#include <string>

namespace dvl {

DVL_PUBLISHED(TControl) {
  p.Object("Font", [](TControl& c) -> TFont& { return c.Font(); });
  p.Color("Color", &TControl::Color, &TControl::SetColor, clWindow);
  p.Bool("Visible", &TControl::Visible, &TControl::SetVisible, true);
  p.Bool("Enabled", &TControl::Enabled, &TControl::SetEnabled, true);
}

DVL_PUBLISHED(TWinControl) {}

DVL_PUBLISHED(TFrame) {}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() { SetParent(nullptr); }

void TControl::SetParent(TWinControl* parent) {
  if (parent == FParent) return;
  // Listed with the new parent before leaving the old one: a failed allocation leaves
  // the control where it was.
  if (parent != nullptr) parent->FControls.push_back(this);
  if (FParent != nullptr) {
    auto& list = FParent->FControls;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  FParent = parent;
}

TWinControl::~TWinControl() {
  // Children outlive the parent only when someone else owns them: they lose their parent.
  for (TControl* c : FControls) c->FParent = nullptr;
}

TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FControls[static_cast<std::size_t>(index)];
}

}  // namespace dvl
