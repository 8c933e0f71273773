// The writers of this build, registered with the format registry (core/Dvlformats.h) by one
// explicit call. Programs that create writers for a format chosen at run time (the command, a
// wizard, a server that takes the format from a request) call it once at start; programs
// that only use writer classes directly (TDravolinToJSON json; ...) need not.
#pragma once

namespace dvl {

// Registers the writer of every format this build has. Later calls, also from several threads
// at once, change nothing; a program's own RegisterExportFormat after it replaces a writer.
void RegisterStandardFormats();

}  // namespace dvl
