// The command's own defaults for a new writer, which the components do not have (their
// defaults are what stored specifications rely on): UTF-8 without a byte-order mark, ISO 8601
// dates and times, the layout of the csv and tsv formats, output names written as given.
// They are set before a specification is loaded and the options are applied, so that both
// override them.
#pragma once

namespace dvl {
class TDravolinBaseComponent;
struct TDVLFormatPreset;
}  // namespace dvl

namespace dvl::cmd {

// Preset: the csv or tsv format chosen, else nullptr.
void ApplyCommandDefaults(TDravolinBaseComponent& writer, const TDVLFormatPreset* preset);

}  // namespace dvl::cmd
