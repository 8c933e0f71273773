/*
 * Reuses the Lotus writer's whole record path, changing only dialect, table type and extension.
 */
#include "writers/Dvl2wq.h"

namespace dvl {

TDravolinToQuattro::TDravolinToQuattro(TComponent* AOwner) : TDravolinToWKS(AOwner, WQ1Dialect) {
  SetTableType(teQuattro);
}

std::string TDravolinToQuattro::Extension() { return ".WQ1"; }

DVL_PUBLISHED(TDravolinToQuattro) {}

}  // namespace dvl
