/*
 * Fixes the tables that translate dataset field types into export cell types and back.
 * GetValueType also looks at the value, since its last argument can turn a zero or missing number
 * or date into a blank cell. The tests are driven by tables, so a new field or cell type needs a
 * row here.
 */
#include <gtest/gtest.h>

#include "engine/Dvlengine.h"
#include "platform/DateTime.h"

namespace dvl {
namespace {

TEST(TypeMapping, GetValueTypeByFieldType) {
  struct Case {
    TFieldType type;
    TCellType cell;
    bool blanks;  // a zero value becomes ctBlank with BlankIfZero
  };
  // The final group holds the types that fall through to text; ftLongWord is among them, although
  // the other integer types listed map to ctInteger.
  const Case cases[] = {
      {ftSmallint, ctInteger, true},   {ftInteger, ctInteger, true},
      {ftWord, ctInteger, true},       {ftAutoInc, ctInteger, true},
      {ftLargeint, ctInteger, true},   {ftFloat, ctDouble, true},
      {ftBCD, ctDouble, true},         {ftFMTBcd, ctDouble, true},
      {ftCurrency, ctCurrency, true},  {ftDate, ctDate, true},
      {ftTime, ctTime, true},          {ftDateTime, ctDateTime, true},
      {ftTimeStamp, ctDateTime, true}, {ftBoolean, ctBoolean, false},
      {ftBlob, ctBLOB, false},         {ftParadoxOle, ctBLOB, false},
      {ftDBaseOle, ctBLOB, false},     {ftTypedBinary, ctBLOB, false},
      {ftOraBlob, ctBLOB, false},      {ftMemo, ctMEMO, false},
      {ftFmtMemo, ctMEMO, false},      {ftOraClob, ctMEMO, false},
      {ftWideMemo, ctMEMO, false},     {ftGraphic, ctGraphic, false},
      {ftString, ctString, false},     {ftWideString, ctString, false},
      {ftGuid, ctString, false},       {ftBytes, ctString, false},
      {ftLongWord, ctString, false},   {ftUnknown, ctString, false},
  };
  for (const Case& c : cases) {
    // Adds the field type's name to a failure message, which would otherwise show just the loop's
    // expression.
    SCOPED_TRACE(FieldTypeName(c.type));
    EXPECT_EQ(GetValueType(c.type, 0, false), c.cell);
    EXPECT_EQ(GetValueType(c.type, 0, true), c.blanks ? ctBlank : c.cell);
    // Null and unassigned values count as zero for blanking, while the 7 further down keeps its
    // own cell type.
    EXPECT_EQ(GetValueType(c.type, Null(), true), c.blanks ? ctBlank : c.cell);
    EXPECT_EQ(GetValueType(c.type, Unassigned(), true), c.blanks ? ctBlank : c.cell);
    EXPECT_EQ(GetValueType(c.type, 7, true), c.cell);
  }
}

TEST(TypeMapping, BlankIfZeroLooksAtTheValue) {
  struct Case {
    TFieldType type;
    Variant value;
    TCellType cell;
  };
  // Values passed as text are not converted to numbers first: "0" is blank, "0.0" is not, and
  // "abc" keeps the integer type without raising an error.
  const Case cases[] = {
      {ftInteger, Variant("0"), ctBlank},       // the text the pipeline passes
      {ftFloat, 0.0, ctBlank},
      {ftFloat, Variant("0.5"), ctDouble},
      {ftFloat, Variant("0.0"), ctDouble},      // texts compare as texts
      {ftCurrency, Currency(), ctBlank},
      {ftDate, Variant::FromDateTime(EncodeDate(2024, 5, 17)), ctDate},
      {ftDate, Variant("17/05/2024"), ctDate},
      {ftInteger, Variant("abc"), ctInteger},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetValueType(c.type, c.value, true), c.cell) << VarToStr(c.value);
}

TEST(TypeMapping, CellType2FieldType) {
  struct Case {
    TCellType cell;
    TFieldType type;
  };
  // The mapping back is not an exact inverse. For example, ftSmallint becomes ctInteger and
  // returns as ftInteger, and both ctBlank and ctFormula return as text.
  const Case cases[] = {
      {ctBlank, ftString},     {ctInteger, ftInteger}, {ctDouble, ftFloat},
      {ctString, ftString},    {ctDateTime, ftDateTime}, {ctDate, ftDate},
      {ctCurrency, ftCurrency}, {ctTime, ftTime},      {ctMEMO, ftMemo},
      {ctGraphic, ftGraphic},  {ctBoolean, ftBoolean}, {ctBLOB, ftBlob},
      {ctFormula, ftString},
  };
  for (const Case& c : cases) EXPECT_EQ(CellType2FieldType(c.cell), c.type) << int(c.cell);
}

}  // namespace
}  // namespace dvl
