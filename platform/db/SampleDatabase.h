// The bundled sample database (built from data/sample at build time): customers with a
// picture each, products, orders and order items.
#pragma once

#include <string>

namespace dvl {

// The environment variable that names the sample database's file, for programs that run
// neither next to it nor from an installed bin/ folder.
inline constexpr const char* SampleDatabaseVariable = "DRAVOLIN_SAMPLE_DB";

// The sample database's path: the file that DRAVOLIN_SAMPLE_DB names when it is set, else
// sample.db next to the program, else ../share/dravolin/sample.db from the program's folder
// (an installed bin/dravolin). Raises EFOpenError naming the places searched when none exists.
std::string SampleDatabasePath();

// The table the main job exports by default.
inline constexpr const char* SampleDefaultTable = "customers";

}  // namespace dvl
