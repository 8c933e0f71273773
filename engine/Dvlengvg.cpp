/*
 * Empties the two collections it is handed and ignores the direction, since without columns there
 * is nothing to reverse.
 */
#include "engine/Dvlengvg.h"

namespace dvl {

DVL_PUBLISHED(TDVLVolgaDBGridDataEngine) {}

bool TDVLVolgaDBGridDataEngine::SelectedRecordIsSupported() { return true; }

void TDVLVolgaDBGridDataEngine::FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands,
                                            bool RightToLeft) {
  (void)RightToLeft;
  Columns.Clear();
  Bands.Clear();
}

}  // namespace dvl
