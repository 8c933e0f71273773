/*
 * Publishes the texts of memos, list boxes and combo boxes as properties; the lambdas call virtual
 * accessors, so each reaches the list its concrete control owns.
 */
#include "platform/controls/StdCtrls.h"

namespace dvl {

DVL_PUBLISHED(TCustomMemo) {
  p.Strings("Lines", [](TCustomMemo& m) -> TStrings& { return m.Lines(); });
}

DVL_PUBLISHED(TMemo) {}

DVL_PUBLISHED(TCustomListBox) {
  p.Strings("Items", [](TCustomListBox& b) -> TStrings& { return b.Items(); });
}

DVL_PUBLISHED(TListBox) {
  // The default -1 matches a new list box's FItemIndex: no line selected.
  p.Int("ItemIndex", &TListBox::ItemIndex, &TListBox::SetItemIndex, -1).NotStored();
}

DVL_PUBLISHED(TCustomComboBox) {
  p.Strings("Items", [](TCustomComboBox& b) -> TStrings& { return b.Items(); });
}

DVL_PUBLISHED(TComboBox) {
  p.Str("Text", &TComboBox::Text, &TComboBox::SetText, "");
}

}  // namespace dvl
