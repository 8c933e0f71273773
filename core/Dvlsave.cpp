// Replaced by the specification-file module.
#include "core/Exportds.h"

namespace dvl {

namespace {
[[noreturn]] void NotAvailable() { throw Exception("Specification files are not available yet"); }
}  // namespace

void TDravolinBaseComponent::LoadSpecificationFromStrings(TStrings&) { NotAvailable(); }
void TDravolinBaseComponent::LoadSpecificationFromStream(TStream&) { NotAvailable(); }
void TDravolinBaseComponent::SaveSpecificationToStream(TStream&, const std::string&) { NotAvailable(); }
void TDravolinBaseComponent::SaveSpecificationToStringList(TStrings&, const std::string&) { NotAvailable(); }
void TDravolinBaseComponent::LoadSpecification(const std::string&) { NotAvailable(); }
void TDravolinBaseComponent::SaveSpecification(const std::string&) { NotAvailable(); }

}  // namespace dvl
