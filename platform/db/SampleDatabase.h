// The bundled sample database (built from data/sample at build time): customers with a
// picture each, products, orders and order items.
#pragma once

#include <string>

namespace dvl {

// The sample database's path: next to the program (sample.db, or ../share/dravolin/sample.db)
// or in the build tree. Raises EFOpenError naming the places searched when none exists.
std::string SampleDatabasePath();

// The table the main job exports by default.
inline constexpr const char* SampleDefaultTable = "customers";

}  // namespace dvl
