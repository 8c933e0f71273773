/*
 * Exports lines held by the engine itself as a single column. FillColumns adds that column after
 * the base has run, and GetFieldValue recognises it by the same literal name, so the two spellings
 * must match. First and Next move FCurrentLine without checking a bound; GetFieldValue tests it
 * before indexing the list.
 */
#include "engine/Dvlengstrings.h"

namespace dvl {

DVL_PUBLISHED(TDVLStringsDataEngine) {
  p.Strings("Strings", [](TDVLStringsDataEngine& e) -> TStrings& { return e.Strings(); });
}

void TDVLStringsDataEngine::FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands,
                                        bool RightToLeft) {
  TDVLCustomDataEngine::FillColumns(Columns, Bands, RightToLeft);
  TDVLColumn& column = *Columns.Add();
  column.SetFieldName("Text");
  column.SetAlignment(taLeftJustify);
  column.SetColor(clWhite);
  column.SetWidth(10);
  column.SetVisible(true);
  TDVLColumnTitle& title = column.Title();
  title.SetCaption(Name());
  title.SetAlignment(taCenter);
  // Bold is added to the present style set, so other styles on the title font stay.
  title.Font().SetStyle(title.Font().Style() + TFontStyles{fsBold});
  title.SetColor(clSilver);
}

void TDVLStringsDataEngine::First() { FCurrentLine = 0; }

void TDVLStringsDataEngine::Next() { ++FCurrentLine; }

bool TDVLStringsDataEngine::Eof() { return FCurrentLine >= FStrings.Count(); }

int TDVLStringsDataEngine::RecordCount() { return FStrings.Count(); }

Variant TDVLStringsDataEngine::GetFieldValue(TDVLColumn* Column) {
  if (Column == nullptr || Column->FieldName() != "Text" || Eof() || FCurrentLine < 0)
    return Null();
  return Variant(FStrings[FCurrentLine]);
}

// Needs a matching EnableControls, which ends the update opened here.
void TDVLStringsDataEngine::DisableControls() { FStrings.BeginUpdate(); }

void TDVLStringsDataEngine::EnableControls() { FStrings.EndUpdate(); }

}  // namespace dvl
