/*
 * Empties the columns and bands when asked to fill them, bypassing the base and so its
 * OnFillColumns event.
 */
#include "engine/Dvlengeh.h"

namespace dvl {

DVL_PUBLISHED(TDVLDBGridEHDataEngine) {}

bool TDVLDBGridEHDataEngine::SelectedRecordIsSupported() { return true; }

void TDVLDBGridEHDataEngine::FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands,
                                         bool RightToLeft) {
  (void)RightToLeft;
  Columns.Clear();
  Bands.Clear();
}

}  // namespace dvl
