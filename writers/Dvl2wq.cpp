#include "writers/Dvl2wq.h"

#include "core/Dvlformats.h"

namespace dvl {

TDravolinToQuattro::TDravolinToQuattro(TComponent* AOwner) : TDravolinToWKS(AOwner, WQ1Dialect) {
  SetTableType(teQuattro);
}

std::string TDravolinToQuattro::Extension() { return ".WQ1"; }

DVL_PUBLISHED(TDravolinToQuattro) {}

static const TDVLFormatRegistrar registerQuattro(
    {teQuattro, [] { return std::make_unique<TDravolinToQuattro>(); }, {}});

}  // namespace dvl
