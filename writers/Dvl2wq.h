// The Quattro Pro worksheet writer (.WQ1): the records of the Lotus worksheet writer
// (Dvl2wks.h) in the Quattro Pro dialect of WksEncoder.h: BOF version 0x5120, format byte 0
// in every cell, the row count as the RANGE's last row, a COLW1 record per column whose width
// is above 0 (a width of exactly 10 is written as 12), labels with a length byte before their
// text, and text in code page 437.
#pragma once

#include <string>

#include "writers/Dvl2wks.h"

namespace dvl {

class TDravolinToQuattro : public TDravolinToWKS {
  DVL_PUBLISHED_CLASS(TDravolinToQuattro, TDravolinToWKS)

 public:
  explicit TDravolinToQuattro(TComponent* AOwner = nullptr);

  std::string Extension() override;
};

}  // namespace dvl
