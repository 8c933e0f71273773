/*
 * Yields no records: Eof is true even straight after First, so the counter that First and Next
 * move selects no value.
 */
#include "engine/Dvlengrzlv.h"

namespace dvl {

DVL_PUBLISHED(TDVLRZListViewDataEngine) {}

void TDVLRZListViewDataEngine::First() { FCurrentLine = 0; }

void TDVLRZListViewDataEngine::Next() { ++FCurrentLine; }

bool TDVLRZListViewDataEngine::Eof() { return true; }

Variant TDVLRZListViewDataEngine::GetFieldValue(TDVLColumn* Column) {
  (void)Column;
  return Variant();
}

}  // namespace dvl
