# Copies one header of the library into the staged include tree, its includes of the
# library's own headers ("core/Exportds.h") spelled as installed programs see them
# (<dravolin/core/Exportds.h>). Run as: cmake -DSOURCE=... -DDESTINATION=... -P StageHeader.cmake
file(READ "${SOURCE}" text)
string(REGEX REPLACE "#include \"((platform|engine|core|writers|targets)/[^\"]+)\""
                     "#include <dravolin/\\1>" text "${text}")
file(WRITE "${DESTINATION}" "${text}")
